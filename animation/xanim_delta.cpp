// Root-motion deltas of clips and trees, and the key-interval lookup that
// turns a normalised time into a pair of key frames.
#include "animation/xanim_local.h"

#include <cstring>

// Works out how far a clip or a weighted tree of clips moves and turns its root, as a rotation
// pair and a translation. Tree queries find a start node, gather weighted sums from the clips
// below it in an accumulator and store the result, with rotation (0, 1) when there is none. Mode
// bits passed down the recursion choose the time span, the weights and the scaling. The key lookup
// takes a frame position built beforehand from a normalised time.
void XAnim_NoDelta(float *rotation, float *translation)
{
    rotation[0] = 0.0f;
    rotation[1] = 1.0f;
    translation[0] = translation[1] = translation[2] = 0.0f;
}

void XAnim_StoreDelta(const XAnimDeltaAccum &accum, float *rotation, float *translation)
{
    rotation[0] = accum.rotZ;
    rotation[1] = accum.rotW;
    // A zero pair has no direction, as when no clip had root motion, so the rotation of
    // XAnim_NoDelta is stored instead.
    if (rotation[0] == 0.0f && rotation[1] == 0.0f)
        rotation[1] = 1.0f;
    for (int c = 0; c < 3; c++)
        translation[c] = accum.trans[c];
}

namespace
{
constexpr int DELTA_ABSOLUTE = 1;   // from the clip start to time, else over the last step
constexpr int DELTA_GOAL = 2;       // children selected and weighted by goal weight
constexpr int DELTA_CLEAR = 4;      // start from a zeroed accumulator
constexpr int DELTA_NORMALISE = 8;  // a blend below the starting node

float XAnim_SelectedWeight(const XAnimTreeNode &node, int mode)
{
    return (mode & DELTA_GOAL) ? node.goalWeight : node.weight;
}

void XAnim_CalcTreeDeltaInternal(uint16_t index, float w, int mode, XAnimDeltaAccum *accum)
{
    const XAnimTreeNode &node = xanim_nodes[index];
    if (XAnim_IsLeafNode(node))
    {
        // Clear before the root-motion test: a first child without root motion must still wipe the
        // sums, or its siblings would add to old values.
        if (mode & DELTA_CLEAR)
            *accum = {};
        const XAnimClip *clip = node.parts;
        // No weight is added either, so a clip without root motion does not pull the average
        // translation of its siblings towards zero.
        if (!clip->hasRootMotion || !clip->rootMotion)
            return;
        if (mode & DELTA_ABSOLUTE)
        {
            float rotation[2];
            float translation[4];
            XAnim_SampleDelta(clip, node.time, rotation, translation);
            accum->rotZ += w * rotation[0] * XANIM_QUAT_UNIT;
            accum->rotW += w * rotation[1] * XANIM_QUAT_UNIT;
            accum->weight += w;
            for (int c = 0; c < 3; c++)
                accum->trans[c] += w * translation[c];
        }
        else
        {
            XAnim_AccumDeltaBetweenTimes(clip, accum, 0, w, node.oldTime, node.time);
        }
        return;
    }

    uint16_t active[2] = {};
    int activeCount = 0;
    for (uint16_t child = node.firstChild; child && activeCount < 2; child = xanim_nodes[child].nextSibling)
    {
        if (XAnim_SelectedWeight(xanim_nodes[child], mode) != 0.0f)
            active[activeCount++] = child;
    }
    if (activeCount == 0)
    {
        if (mode & DELTA_CLEAR)
            *accum = {};
        return;
    }
    if (activeCount == 1)
    {
        // A lone active child takes the full w of its parent, so its own weight, say 0.3, has no
        // effect.
        XAnim_CalcTreeDeltaInternal(active[0], w, mode, accum);
        return;
    }

    XAnimDeltaAccum temp = {};
    // Without DELTA_CLEAR the accumulator already holds the sums of earlier siblings, so this
    // blend is gathered in temp and added afterwards.
    XAnimDeltaAccum *sub = (mode & DELTA_CLEAR) ? accum : &temp;
    const int childMode = (mode & (DELTA_ABSOLUTE | DELTA_GOAL)) | DELTA_NORMALISE;
    bool first = true;
    for (uint16_t child = active[0]; child; child = xanim_nodes[child].nextSibling)
    {
        const float childWeight = XAnim_SelectedWeight(xanim_nodes[child], mode);
        if (childWeight == 0.0f)
            continue;
        XAnim_CalcTreeDeltaInternal(child, childWeight, childMode | (first ? DELTA_CLEAR : 0), sub);
        first = false;
    }
    // A nested blend counts as w in its parent, whatever the weights of its children add up to.
    // Children of weight 1 and 3 with x translations 4 and 8 sum to 28 at weight 4; with w 0.5 the
    // blend passes on 7 * 0.5 = 3.5 at weight 0.5.
    if (mode & DELTA_NORMALISE)
    {
        const float lengthSq = sub->rotZ * sub->rotZ + sub->rotW * sub->rotW;
        const float invLength = lengthSq != 0.0f ? XAnim_FastInvSqrt(lengthSq) : 1.0f;
        if (sub == accum)
        {
            if (lengthSq != 0.0f)
            {
                accum->rotZ *= invLength * w;
                accum->rotW *= invLength * w;
            }
            if (accum->weight != 0.0f)
            {
                for (float &t : accum->trans)
                    t *= w / accum->weight;
                accum->weight = w;
            }
        }
        else
        {
            if (lengthSq != 0.0f)
            {
                accum->rotZ += sub->rotZ * invLength * w;
                accum->rotW += sub->rotW * invLength * w;
            }
            if (sub->weight != 0.0f)
            {
                for (int c = 0; c < 3; c++)
                    accum->trans[c] += sub->trans[c] * w / sub->weight;
                accum->weight += w;
            }
        }
        return;
    }
    // At the starting node the translation sum becomes an average, while the rotation pair keeps
    // its summed length.
    if (sub->weight != 0.0f)
    {
        for (float &t : sub->trans)
            t /= sub->weight;
    }
}

void XAnim_CalcTreeDelta(const DObj *dobj, int animIndex, float *rotation, float *translation, int mode)
{
    const uint16_t index = XAnim_FindNodeOfAnim(dobj->tree, animIndex);
    if (!index)
    {
        XAnim_NoDelta(rotation, translation);
        return;
    }
    XAnimDeltaAccum accum = {};
    // DELTA_CLEAR also makes the starting node gather straight into accum, which is what gets
    // stored.
    XAnim_CalcTreeDeltaInternal(index, 1.0f, mode | DELTA_CLEAR, &accum);
    XAnim_StoreDelta(accum, rotation, translation);
}
}  // namespace

void XAnim_CalcDeltaAtTime(const XAnimSet *set, int animIndex, float time, float *rotation, float *translation)
{
    const XAnimEntry &entry = set->entries[animIndex];
    if (entry.childCount != 0 || !entry.parts || !entry.parts->hasRootMotion || !entry.parts->rootMotion)
    {
        XAnim_NoDelta(rotation, translation);
        return;
    }
    float r[2];
    float t[4];
    XAnim_SampleDelta(entry.parts, time, r, t);
    rotation[0] = r[0] * XANIM_QUAT_UNIT;
    rotation[1] = r[1] * XANIM_QUAT_UNIT;
    if (rotation[0] == 0.0f && rotation[1] == 0.0f)
        rotation[1] = 1.0f;
    for (int c = 0; c < 3; c++)
        translation[c] = t[c];
}

void XAnim_CalcTreeGoalDelta(const DObj *dobj, int animIndex, float *rotation, float *translation)
{
    XAnim_CalcTreeDelta(dobj, animIndex, rotation, translation, DELTA_ABSOLUTE | DELTA_GOAL);
}

void XAnim_CalcTreeNodeDelta(const DObj *dobj, int animIndex, float *rotation, float *translation, bool useGoalWeights)
{
    XAnim_CalcTreeDelta(dobj, animIndex, rotation, translation, useGoalWeights ? DELTA_GOAL : 0);
}

void XAnim_MakeFramePos(float time, int frameCount, XAnimFramePos *out)
{
    out->time = time;
    // Time 0.25 in a clip of 30 frames gives frame 7.5 and whole frame 7.
    out->frame = time * static_cast<float>(frameCount);
    out->wholeFrame = static_cast<int32_t>(out->frame);
}

void XAnim_FindKeyInterval(const XAnimFramePos *pos, const uint16_t *keys, int keyCount, int *index, float *fraction)
{
    // The search starts from a guess that assumes evenly spaced keys: 3 keys at time 0.5 give
    // index 1.
    const int found =
        XAnim_SearchKeys(keys, keyCount, static_cast<int>(static_cast<float>(keyCount) * pos->time), pos->wholeFrame);
    *index = found;
    const int from = keys[found];
    // The key after found must exist. Between keys 10 and 30, frame 15 gives 5 / 20 = 0.25; equal
    // neighbours give 0 instead of a division by zero.
    const int to = keys[found + 1];
    *fraction = to > from ? (pos->frame - static_cast<float>(from)) / static_cast<float>(to - from) : 0.0f;
}
