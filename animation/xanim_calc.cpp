// Animation evaluation: a depth-first walk of an instance's tree that
// decodes each playing clip's packed tracks at its time into weighted local
// bone matrices, blends children by weight (nested blends in a fixed
// 768-entry calculation buffer), applies additive children on top, and
// gives undriven bones the model's base pose.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/com_print.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <type_traits>

namespace
{
constexpr uint16_t XANIM_BLEND_ADDITIVE = XANIM_FLAG_ADDITIVE;

struct XAnimCalcBuffer
{
    BoneMatrix entries[XANIM_CALC_BUFFER_SIZE];
    uint32_t animatedBits[4];
    uint32_t skipBits[4];
};

// Where a key sits between two keys of a track: key k, blend f toward k + 1.
struct KeyPos
{
    int k;
    float f;
};

// Reads a multi-key track's index data (advancing the cursors) and finds
// the key interval of the evaluation time.
class TrackCursor
{
public:
    TrackCursor(const XAnimClip *clip, float t)
        : byteIndices_(XAnim_UsesByteIndices(clip)), shortData_(clip->dataShorts), byteData_(clip->dataBytes),
          frameIndices_(static_cast<const uint16_t *>(clip->indices))
    {
        clamp_ = t == 1.0f || clip->numFrames == 0;
        XAnim_MakeFramePos(t, clip->numFrames, &pos_);
    }

    bool byteIndices_;
    const int16_t *shortData_;
    const uint8_t *byteData_;
    const uint16_t *frameIndices_;
    bool clamp_;
    XAnimFramePos pos_;

    // A track of lastKey + 1 keys; returns where to sample it.  The byte
    // indices of a translation track follow its clip bone byte.  Byte
    // indices (clips of up to 255 frames, nearly all of them) are read
    // inline, once per track of every bone; 16-bit ones out of line.
    __attribute__((always_inline)) KeyPos Track(int *lastKeyOut)
    {
        const int lastKey = static_cast<uint16_t>(*shortData_++);
        *lastKeyOut = lastKey;
        if (byteIndices_) [[likely]]
        {
            const uint8_t *idx = byteData_;
            byteData_ += lastKey + 1;
            if (clamp_ || lastKey == 0)
                return {lastKey, 0.0f};
            // Tracks of a clip mostly share their key count and their key
            // frames at the time: the first guess and the fraction depend
            // on nothing else, and are kept from the track before.
            if (lastKey != guessKeys_)
            {
                guessKeys_ = lastKey;
                guess_ = static_cast<int>(pos_.time * static_cast<float>(lastKey));
            }
            const int k = XAnim_SearchKeys(idx, lastKey, guess_, pos_.wholeFrame);
            const int from = idx[k];
            const int to = idx[k + 1];
            if (from != fractionFrom_ || to != fractionTo_)
            {
                fractionFrom_ = from;
                fractionTo_ = to;
                fraction_ = Fraction(from, to);
            }
            return {k, fraction_};
        }
        return ShortIndexTrack(lastKey);
    }

private:
    int guessKeys_ = -1;  // the key count guess_ was made for
    int guess_ = 0;
    int fractionFrom_ = -1;  // the key frames fraction_ was made for
    int fractionTo_ = -1;
    float fraction_ = 0.0f;

    __attribute__((noinline)) KeyPos ShortIndexTrack(int lastKey)
    {
        KeyPos result = {lastKey, 0.0f};
        if (lastKey < XANIM_SHORT_INDEX_LIST_MAX)
        {
            const auto *idx = reinterpret_cast<const uint16_t *>(shortData_);
            shortData_ += lastKey + 1;
            if (clamp_ || lastKey == 0)
                return result;
            int k;
            float f;
            XAnim_FindKeyInterval(&pos_, idx, lastKey, &k, &f);
            return {k, f};
        }
        const int coarseCount = ((lastKey - 1) >> 8) + 1;
        const auto *coarse = reinterpret_cast<const uint16_t *>(shortData_);
        shortData_ += coarseCount + 1;
        const uint16_t *full = frameIndices_;
        frameIndices_ += lastKey + 1;
        if (clamp_)
            return result;
        int block;
        float blockFraction;
        XAnim_FindKeyInterval(&pos_, coarse, coarseCount, &block, &blockFraction);
        const int first = block * XANIM_COARSE_STEP;
        int window = lastKey - first;
        if (window > XANIM_COARSE_STEP)
            window = XANIM_COARSE_STEP;
        XAnimFramePos inner = pos_;
        inner.time = blockFraction < 0.0f ? 0.0f : (blockFraction >= 1.0f ? 0.999f : blockFraction);
        int k;
        float f;
        XAnim_FindKeyInterval(&inner, full + first, window, &k, &f);
        return {first + k, f};
    }

    float Fraction(int from, int to) const
    {
        const int span = to - from;
        // Keys on consecutive frames are the common case; dividing by 1
        // changes nothing, so the division is left out.
        if (span == 1)
            return pos_.frame - static_cast<float>(from);
        return span > 0 ? (pos_.frame - static_cast<float>(from)) / static_cast<float>(span) : 0.0f;
    }
};

inline float XAnim_Lerp(float a, float b, float f) { return (1.0f - f) * a + f * b; }

// The four components of a 3D rotation key pair at once: q[c] += wu *
// XAnim_Lerp(k0[c], k1[c], f), each lane the same operations in the same
// order as the scalar form.
inline void XAnim_AddLerpedQuat(const int16_t *k0, const int16_t *k1, float f, float wu, float *q)
{
    const __m128i raw0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k0));
    const __m128i raw1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k1));
    const __m128 a = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw0, raw0), 16));
    const __m128 b = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(raw1, raw1), 16));
    const __m128 lerp = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(1.0f - f), a), _mm_mul_ps(_mm_set1_ps(f), b));
    _mm_storeu_ps(q, _mm_add_ps(_mm_loadu_ps(q), _mm_mul_ps(_mm_set1_ps(wu), lerp)));
}

// Three unsigned translation key components as floats in lanes 0 to 2 (lane
// 3 is 0), read without touching the bytes after them.
inline __m128 XAnim_ShortTriple(const int16_t *key)
{
    uint32_t low;
    std::memcpy(&low, key, 4);
    const __m128i words = _mm_insert_epi16(_mm_cvtsi32_si128(static_cast<int>(low)), static_cast<uint16_t>(key[2]), 2);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
}

inline __m128 XAnim_ByteTriple(const uint8_t *key)
{
    const __m128i words = _mm_setr_epi16(key[0], key[1], key[2], 0, 0, 0, 0, 0);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(words, _mm_setzero_si128()));
}

// A translation key pair into a bone's translation and scale at once:
// trans[c] += w * (mins[c] + size[c] * (q0[c] + (q1[c] - q0[c]) * f)) in
// lanes 0 to 2, each the same operations in the same order as the scalar
// form, and transScale += w in lane 3.  range holds the 3 minimums, then
// the 3 sizes.
inline void XAnim_AddTranslationKeys(__m128 q0, __m128 q1, const float *range, float f, float w, BoneMatrix &m)
{
    float *transAndScale = reinterpret_cast<float *>(&m) + 4;
    // Lane 3 of each is the next value of the range, and what it makes is
    // replaced by w.
    const __m128 mins = _mm_loadu_ps(range);
    const __m128 sizeLoad = _mm_loadu_ps(range + 2);
    const __m128 size = _mm_shuffle_ps(sizeLoad, sizeLoad, _MM_SHUFFLE(3, 3, 2, 1));
    const __m128 wv = _mm_set1_ps(w);
    __m128 v = _mm_mul_ps(
        wv, _mm_add_ps(mins, _mm_mul_ps(size, _mm_add_ps(q0, _mm_mul_ps(_mm_sub_ps(q1, q0), _mm_set1_ps(f))))));
    const __m128 highHalf = _mm_shuffle_ps(v, wv, _MM_SHUFFLE(0, 0, 2, 2));  // v2, v2, w, w
    v = _mm_shuffle_ps(v, highHalf, _MM_SHUFFLE(2, 0, 1, 0));
    _mm_storeu_ps(transAndScale, _mm_add_ps(_mm_loadu_ps(transAndScale), v));
}

// The multi-key rotation tracks of one kind (2: z and w, 4: all four
// components), count bones from map index i on; returns the next index.
template <int components>
int XAnim_RotationTracks(TrackCursor &cursor, const int16_t *&shortKeys, const uint8_t *map, int i, int count,
                         const uint32_t *skip, float wu, BoneMatrix *dest)
{
    const int16_t *keys = shortKeys;
    for (int n = 0; n < count; n++, i++)
    {
        int lastKey;
        const KeyPos at = cursor.Track(&lastKey);
        const int16_t *k0 = keys + at.k * components;
        const int16_t *k1 = at.k < lastKey ? k0 + components : k0;
        keys += (lastKey + 1) * components;
        const int b = map[i];
        if (Bones_Test(skip, b))
            continue;
        if constexpr (components == 4)
        {
            XAnim_AddLerpedQuat(k0, k1, at.f, wu, dest[b].quat);
        }
        else
        {
            float *q = dest[b].quat + 2;
            for (int c = 0; c < 2; c++)
                q[c] += wu * XAnim_Lerp(k0[c], k1[c], at.f);
        }
    }
    shortKeys = keys;
    return i;
}

// The multi-key translation tracks of one kind (byte keys, or 16-bit
// ones), count of them, each naming its clip bone.
template <bool smallKeys, typename Key>
void XAnim_TranslationTracks(TrackCursor &cursor, const Key *&keyData, const float *&floats, const uint8_t *map,
                             int count, const uint32_t *skip, float w, BoneMatrix *dest)
{
    static_assert(std::is_same_v<Key, std::conditional_t<smallKeys, uint8_t, int16_t>>);
    const Key *keys = keyData;
    const float *range = floats;
    for (int n = 0; n < count; n++, range += 6)
    {
        const int clipBone = *cursor.byteData_++;
        int lastKey;
        const KeyPos at = cursor.Track(&lastKey);
        const int next = at.k < lastKey ? at.k + 1 : at.k;
        const Key *trackKeys = keys;
        keys += (lastKey + 1) * 3;
        const int b = map[clipBone];
        if (Bones_Test(skip, b))
            continue;
        if constexpr (smallKeys)
            XAnim_AddTranslationKeys(XAnim_ByteTriple(trackKeys + at.k * 3), XAnim_ByteTriple(trackKeys + next * 3),
                                     range, at.f, w, dest[b]);
        else
            XAnim_AddTranslationKeys(XAnim_ShortTriple(trackKeys + at.k * 3), XAnim_ShortTriple(trackKeys + next * 3),
                                     range, at.f, w, dest[b]);
    }
    keyData = keys;
    floats = range;
}

void XAnim_CalcLeaf(const XAnimClip *clip, const uint8_t *boneMap, float t, float w, const uint32_t *skip,
                    BoneMatrix *dest)
{
    const uint8_t *map = boneMap + XANIM_BONE_MAP_HEADER;
    TrackCursor cursor(clip, t);
    const int16_t *shortKeys = clip->frameDataShorts;
    const uint8_t *byteKeys = clip->frameDataBytes;
    const float *floats = reinterpret_cast<const float *>(clip->dataInts);
    const float unit = XANIM_QUAT_UNIT;
    const float wu = w * unit;

    int i = 0;
    for (int n = 0; n < clip->rotationBoneCounts[XANIM_ROT_NONE]; n++, i++)
    {
        const int b = map[i];
        if (!Bones_Test(skip, b))
            dest[b].quat[3] += w;
    }
    i = XAnim_RotationTracks<2>(cursor, shortKeys, map, i, clip->rotationBoneCounts[XANIM_ROT_2D_KEYS], skip, wu, dest);
    i = XAnim_RotationTracks<4>(cursor, shortKeys, map, i, clip->rotationBoneCounts[XANIM_ROT_3D_KEYS], skip, wu, dest);
    const int16_t *single = cursor.shortData_;
    for (int n = 0; n < clip->rotationBoneCounts[XANIM_ROT_2D_ONE]; n++, i++, single += 2)
    {
        const int b = map[i];
        if (Bones_Test(skip, b))
            continue;
        dest[b].quat[2] += wu * single[0];
        dest[b].quat[3] += wu * single[1];
    }
    for (int n = 0; n < clip->rotationBoneCounts[XANIM_ROT_3D_ONE]; n++, i++, single += 4)
    {
        const int b = map[i];
        if (Bones_Test(skip, b))
            continue;
        for (int c = 0; c < 4; c++)
            dest[b].quat[c] += wu * single[c];
    }
    cursor.shortData_ = single;

    // Translations, in translation order; each bone names its clip bone.
    XAnim_TranslationTracks<true>(cursor, byteKeys, floats, map, clip->translationBoneCounts[0], skip, w,
                                  dest);  // small keys
    XAnim_TranslationTracks<false>(cursor, shortKeys, floats, map,
                                   clip->translationBoneCounts[XANIM_TRANS_KEYS - XANIM_TRANS_SMALL_KEYS], skip, w,
                                   dest);
    for (int n = 0; n < clip->translationBoneCounts[XANIM_TRANS_ONE - XANIM_TRANS_SMALL_KEYS]; n++, floats += 3)
    {
        const int b = map[*cursor.byteData_++];
        if (Bones_Test(skip, b))
            continue;
        for (int c = 0; c < 3; c++)
            dest[b].trans[c] += w * floats[c];
        dest[b].transScale += w;
    }
    for (int n = 0; n < clip->translationBoneCounts[XANIM_TRANS_NONE - XANIM_TRANS_SMALL_KEYS]; n++)
    {
        const int b = map[*cursor.byteData_++];
        if (!Bones_Test(skip, b))
            dest[b].transScale += w;
    }
}

void XAnim_ZeroUnskipped(const DObj *dobj, const XAnimCalcBuffer *buffer, BoneMatrix *dest)
{
    for (int b = 0; b < dobj->numBones; b++)
    {
        if (!Bones_Test(buffer->skipBits, b))
            std::memset(&dest[b], 0, sizeof(BoneMatrix));
    }
}

bool XAnim_IsAdditiveNode(const XAnimTreeNode &node)
{
    return !XAnim_IsLeafNode(node) && (node.blend.flags & XANIM_BLEND_ADDITIVE);
}

bool XAnim_TakeArea(const DObj *dobj, int *used)
{
    if (*used + dobj->numBones > XANIM_CALC_BUFFER_SIZE)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_ANIM, "max calculation buffer exceeded\n");
        return false;
    }
    return true;
}

void XAnim_CalcNode(const DObj *dobj, uint16_t index, bool clear, bool nested, float w, XAnimCalcBuffer *buffer,
                    int used, BoneMatrix *dest)
{
    const XAnimTreeNode &node = *XAnim_NodeAt(index);
    if (XAnim_IsLeafNode(node))
    {
        if (clear)
            XAnim_ZeroUnskipped(dobj, buffer, dest);
        const auto *map = reinterpret_cast<const uint8_t *>(Scr_StringText(node.boneMap, 0));
        if (!map)
            return;
        uint32_t mask[4];
        std::memcpy(mask, map, 16);
        for (int k = 0; k < 4; k++)
            buffer->animatedBits[k] |= mask[k] & ~buffer->skipBits[k];
        XAnim_CalcLeaf(node.parts, map, node.time, w, buffer->skipBits, dest);
        return;
    }

    uint16_t normal[2] = {};
    int normalCount = 0;
    uint16_t firstAdditive = 0;
    for (uint16_t child = node.firstChild; child; child = XAnim_NodeAt(child)->nextSibling)
    {
        const XAnimTreeNode &c = *XAnim_NodeAt(child);
        if (c.weight == 0.0f)
            continue;
        if (XAnim_IsAdditiveNode(c))
        {
            firstAdditive = child;
            break;
        }
        if (normalCount < 2)
            normal[normalCount] = child;
        normalCount++;
    }
    if (normalCount == 0)
    {
        if (clear)
            XAnim_ZeroUnskipped(dobj, buffer, dest);
        return;
    }

    BoneMatrix *area = nullptr;
    int areaUsed = used;
    if (normalCount == 1)
    {
        XAnim_CalcNode(dobj, normal[0], clear, nested, w, buffer, used, dest);
    }
    else
    {
        BoneMatrix *target = dest;
        int childUsed = used;
        if (!clear)
        {
            if (!XAnim_TakeArea(dobj, &used))
                return;
            area = &buffer->entries[used];
            target = area;
            childUsed = used + dobj->numBones;
            areaUsed = used;
        }
        bool first = true;
        for (uint16_t child = normal[0]; child && child != firstAdditive; child = XAnim_NodeAt(child)->nextSibling)
        {
            const XAnimTreeNode &c = *XAnim_NodeAt(child);
            if (c.weight == 0.0f)
                continue;
            XAnim_CalcNode(dobj, child, first, true, c.weight, buffer, childUsed, target);
            first = false;
        }
        for (int b = 0; b < dobj->numBones; b++)
        {
            if (Bones_Test(buffer->skipBits, b))
                continue;
            BoneMatrix &s = target[b];
            if (!nested)
            {
                if (s.transScale != 0.0f)
                {
                    // Rotation and translation scaled by 1 / transScale,
                    // which itself is kept (lane 3 of the second half).
                    const __m128 inv = _mm_set1_ps(1.0f / s.transScale);
                    float *f = reinterpret_cast<float *>(&s);
                    const __m128 translation = _mm_loadu_ps(f + 4);
                    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
                    _mm_storeu_ps(f, _mm_mul_ps(_mm_loadu_ps(f), inv));
                    _mm_storeu_ps(f + 4, _mm_or_ps(_mm_andnot_ps(lane3, _mm_mul_ps(translation, inv)),
                                                   _mm_and_ps(lane3, translation)));
                }
                continue;
            }
            const float lengthSq =
                s.quat[0] * s.quat[0] + s.quat[1] * s.quat[1] + s.quat[2] * s.quat[2] + s.quat[3] * s.quat[3];
            if (clear)
            {
                if (lengthSq != 0.0f)
                {
                    const float scale = w * XAnim_FastInvSqrt(lengthSq);
                    for (float &q : s.quat)
                        q *= scale;
                }
                if (s.transScale != 0.0f)
                {
                    const float scale = w / s.transScale;
                    for (float &t : s.trans)
                        t *= scale;
                    s.transScale = w;
                }
                continue;
            }
            BoneMatrix &d = dest[b];
            if (lengthSq != 0.0f)
            {
                const float scale = w * XAnim_FastInvSqrt(lengthSq);
                for (int c = 0; c < 4; c++)
                    d.quat[c] += s.quat[c] * scale;
            }
            if (s.transScale != 0.0f)
            {
                const float scale = w / s.transScale;
                for (int c = 0; c < 3; c++)
                    d.trans[c] += s.trans[c] * scale;
                d.transScale += w;
            }
        }
    }

    if (!firstAdditive)
        return;
    if (!area)
    {
        areaUsed = used;
        if (!XAnim_TakeArea(dobj, &areaUsed))
            return;
        area = &buffer->entries[areaUsed];
    }
    bool first = true;
    for (uint16_t child = firstAdditive; child; child = XAnim_NodeAt(child)->nextSibling)
    {
        const XAnimTreeNode &c = *XAnim_NodeAt(child);
        if (c.weight == 0.0f)
            continue;
        XAnim_CalcNode(dobj, child, first, true, c.weight, buffer, areaUsed + dobj->numBones, area);
        first = false;
    }
    for (int b = 0; b < dobj->numBones; b++)
    {
        if (Bones_Test(buffer->skipBits, b))
            continue;
        const BoneMatrix &a = area[b];
        BoneMatrix &d = dest[b];
        const float n =
            std::sqrt(a.quat[0] * a.quat[0] + a.quat[1] * a.quat[1] + a.quat[2] * a.quat[2] + a.quat[3] * a.quat[3]);
        if (n != 0.0f)
        {
            const float s = w * n;
            const float turn[4] = {s * a.quat[0] / n, s * a.quat[1] / n, s * a.quat[2] / n,
                                   s * a.quat[3] / n + 1.0f - s};
            float product[4];
            XAnim_QuatProduct(d.quat, turn, product);
            std::memcpy(d.quat, product, sizeof(product));
        }
        for (int c = 0; c < 3; c++)
            d.trans[c] += w * a.trans[c];
    }
}
}  // namespace

void DObj_CalcAnimation(DObj *dobj, const uint32_t *bones)
{
    uint32_t skip[4];
    bool all = true;
    for (int k = 0; k < 4; k++)
    {
        skip[k] = ~bones[k] | dobj->localDoneBits[k];
        all = all && skip[k] == 0xffffffffu;
    }
    if (all || !dobj->boneMatrices)
        return;
    for (int k = 0; k < 4; k++)
        dobj->localDoneBits[k] |= bones[k];

    XAnimCalcBuffer buffer;
    std::memcpy(buffer.animatedBits, skip, 16);
    std::memcpy(buffer.skipBits, skip, 16);
    const XAnimTree *tree = dobj->tree;
    if (tree && tree->root)
    {
        Bones_Set(buffer.skipBits, DOBJ_MAX_BONES - 1);
        XAnim_CalcNode(dobj, tree->root, true, false, 1.0f, &buffer, 0, dobj->boneMatrices);
    }

    int bone = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        for (int k = 0; k < model->numBones; k++, bone++)
        {
            if (Bones_Test(buffer.animatedBits, bone))
                continue;
            BoneMatrix &m = dobj->boneMatrices[bone];
            if (k < model->numRootBones || !model->boneQuats)
            {
                m = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
                continue;
            }
            const int16_t *q = model->boneQuats[k - model->numRootBones];
            m = BoneMatrix{
                {q[0] * XANIM_QUAT_UNIT, q[1] * XANIM_QUAT_UNIT, q[2] * XANIM_QUAT_UNIT, q[3] * XANIM_QUAT_UNIT},
                {0.0f, 0.0f, 0.0f},
                0.0f};
        }
    }
}

// --- The check of a clip's packed arrays --------------------------------------------------------

namespace
{
// Walks a clip's tracks in the order XAnim_CalcLeaf reads them, counting
// what each array must hold, and fails as soon as a track would read past
// its array (a missing array holds nothing).
class TrackCounter
{
public:
    explicit TrackCounter(const XAnimClip *clip)
        : clip_(clip), byteIndices_(XAnim_UsesByteIndices(clip)), shorts_(clip->dataShorts ? clip->dataShortCount : 0),
          bytes_(clip->dataBytes ? clip->dataByteCount : 0), floats_(clip->dataInts ? clip->dataIntCount : 0),
          frameIndices_(clip->indices ? clip->indexCount : 0),
          shortKeys_(clip->frameDataShorts ? clip->frameDataShortCount : 0),
          byteKeys_(clip->frameDataBytes ? clip->frameDataByteCount : 0)
    {}

    bool ok_ = true;

    // Takes count entries of an array; false when they are not there.
    bool Take(int64_t &left, int64_t count)
    {
        if (!ok_ || count > left)
            return ok_ = false;
        left -= count;
        return true;
    }
    // The last key of a multi-key track, its index data taken.
    int Track()
    {
        if (!shorts_ || !clip_->dataShorts)
        {
            ok_ = false;
            return 0;
        }
        const int lastKey = static_cast<uint16_t>(clip_->dataShorts[clip_->dataShortCount - shorts_]);
        Take(shorts_, 1);
        if (byteIndices_)
            Take(bytes_, lastKey + 1);
        else if (lastKey < XANIM_SHORT_INDEX_LIST_MAX)
            Take(shorts_, lastKey + 1);
        else
        {
            Take(shorts_, ((lastKey - 1) >> 8) + 2);
            Take(frameIndices_, lastKey + 1);
        }
        return lastKey;
    }
    // A translation's clip bone byte, which must name a bone of the clip.
    void ClipBone()
    {
        if (!bytes_ || !clip_->dataBytes)
        {
            ok_ = false;
            return;
        }
        if (clip_->dataBytes[clip_->dataByteCount - bytes_] >= clip_->numBones)
            ok_ = false;
        Take(bytes_, 1);
    }

    const XAnimClip *clip_;
    bool byteIndices_;
    int64_t shorts_;
    int64_t bytes_;
    int64_t floats_;
    int64_t frameIndices_;
    int64_t shortKeys_;
    int64_t byteKeys_;
};
}  // namespace

bool XAnim_ClipArraysFit(const XAnimClip *clip)
{
    int rotationBones = 0;
    for (uint8_t count : clip->rotationBoneCounts)
        rotationBones += count;
    int translationBones = 0;
    for (uint8_t count : clip->translationBoneCounts)
        translationBones += count;
    if (rotationBones > clip->numBones || translationBones > clip->numBones)
        return false;
    if (clip->numBones && !clip->boneNames)
        return false;
    if (clip->notifyCount && !clip->notifies)
        return false;

    TrackCounter counter(clip);
    for (int kind = XANIM_ROT_2D_KEYS; kind <= XANIM_ROT_3D_KEYS; kind++)
    {
        const int components = kind == XANIM_ROT_2D_KEYS ? 2 : 4;
        for (int n = 0; n < clip->rotationBoneCounts[kind] && counter.ok_; n++)
            counter.Take(counter.shortKeys_, (counter.Track() + 1) * components);
    }
    counter.Take(counter.shorts_,
                 2 * clip->rotationBoneCounts[XANIM_ROT_2D_ONE] + 4 * clip->rotationBoneCounts[XANIM_ROT_3D_ONE]);
    for (int kind = XANIM_TRANS_SMALL_KEYS; kind <= XANIM_TRANS_KEYS; kind++)
    {
        for (int n = 0; n < clip->translationBoneCounts[kind - XANIM_TRANS_SMALL_KEYS] && counter.ok_; n++)
        {
            counter.ClipBone();
            const int keys = counter.Track() + 1;
            counter.Take(counter.floats_, 6);
            counter.Take(kind == XANIM_TRANS_SMALL_KEYS ? counter.byteKeys_ : counter.shortKeys_, keys * 3);
        }
    }
    for (int n = 0; n < clip->translationBoneCounts[XANIM_TRANS_ONE - XANIM_TRANS_SMALL_KEYS] && counter.ok_; n++)
    {
        counter.ClipBone();
        counter.Take(counter.floats_, 3);
    }
    for (int n = 0; n < clip->translationBoneCounts[XANIM_TRANS_NONE - XANIM_TRANS_SMALL_KEYS] && counter.ok_; n++)
        counter.ClipBone();
    return counter.ok_;
}
