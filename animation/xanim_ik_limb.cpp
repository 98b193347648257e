// The IK limb solver: the measured lengths of the four limbs, and the
// two-bone solve that bends an arm or a leg so that its end reaches a
// target, in the plane its animation gives it.
#include "animation/xanim_local.h"

#include "universal/com_math.h"

#include <algorithm>
#include <cmath>

namespace
{
void NegateRows01(IKMatrix &m)
{
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            m.m[r][c] = -m.m[r][c];
}
}  // namespace

void IK_MeasureLimbs(IKState *state)
{
    bool all = true;
    for (int i = 0; i < IK_LIMB_COUNT; i++)
    {
        IKLimb &limb = state->limbs[i];
        if (limb.measured)
            continue;
        const int *chain = ik_limbChains[i];
        const IKMatrix end = IK_WorkWorld(state, chain[0]);
        const IKMatrix middle = IK_WorkWorld(state, chain[1]);
        const IKMatrix upper = IK_WorkWorld(state, chain[2]);
        float a[3], b[3];
        for (int c = 0; c < 3; c++)
        {
            a[c] = middle.m[3][c] - upper.m[3][c];
            b[c] = end.m[3][c] - middle.m[3][c];
        }
        const float u = Math_LengthVec3(a);
        const float l = Math_LengthVec3(b);
        if (i >= 2 && (u + l > 40.0f || u + l < 18.0f))
        {
            all = false;
            continue;
        }
        // A bone of no length gives no triangle to solve (and would divide by
        // zero): the limb stays unmeasured, so IK leaves the skeleton alone.
        if (!(u > 1e-3f) || !(l > 1e-3f))
        {
            all = false;
            continue;
        }
        limb.upperLen = u;
        limb.invTwoUpper = 1.0f / (2.0f * u);
        limb.upperBias = (u * u - l * l) / (2.0f * u);
        limb.lowerLen = l;
        limb.invTwoLower = 1.0f / (2.0f * l);
        limb.lowerBias = (l * l - u * u) / (2.0f * l);
        if (i >= 2)
            state->ankleHeight = IK_ANKLE_HEIGHT;
        limb.measured = 1;
    }
    state->limbsMeasured = all ? 1 : 0;
}

namespace
{
// Angles of the triangle upper joint - middle joint - point; false when the
// point sits on the upper joint (no direction to solve toward).
bool IK_TwoBoneAngles(const float *origin, const float *point, const IKLimb &limb, float *direction, float *sin1,
                      float *cos1, float *sin2, float *cos2)
{
    for (int c = 0; c < 3; c++)
        direction[c] = point[c] - origin[c];
    const float d = Math_LengthVec3(direction);
    if (!(d > 1e-4f))
        return false;
    for (int c = 0; c < 3; c++)
        direction[c] /= d;
    *cos1 = std::clamp(limb.upperBias / d + d * limb.invTwoUpper, -1.0f, 1.0f);
    *cos2 = std::clamp(limb.lowerBias / d + d * limb.invTwoLower, -1.0f, 1.0f);
    *sin1 = std::sqrt(1.0f - *cos1 * *cos1);
    *sin2 = std::sqrt(1.0f - *cos2 * *cos2);
    return true;
}

void IK_BuildLimbFrames(float u, float sin1, float cos1, float sin2, float cos2, const float *origin,
                        const float *direction, const float *hint, IKMatrix &outUpper, IKMatrix &outLower)
{
    float n[3];
    Math_CrossVec3(direction, hint, n);
    float length = Math_LengthVec3(n);
    if (length < 0.01f)
    {
        n[0] = n[1] = 0.0f;
        n[2] = 1.0f;
    }
    else
    {
        for (int c = 0; c < 3; c++)
            n[c] /= length;
    }
    float b[3];
    Math_CrossVec3(n, direction, b);
    length = Math_LengthVec3(b);
    if (length < 0.01f)
    {
        // The fallback bend axis lies along the direction itself: bend about
        // a horizontal axis instead, so the frames stay proper rotations.
        const float x[3] = {1.0f, 0.0f, 0.0f};
        const float y[3] = {0.0f, 1.0f, 0.0f};
        Math_CrossVec3(direction, std::fabs(direction[0]) < 0.9f ? x : y, n);
        const float nl = Math_LengthVec3(n);
        for (int c = 0; c < 3; c++)
            n[c] /= nl;
        Math_CrossVec3(n, direction, b);
        length = Math_LengthVec3(b);
    }
    for (int c = 0; c < 3; c++)
        b[c] /= length;
    // n made exactly perpendicular to the direction (unchanged when it was).
    Math_CrossVec3(direction, b, n);
    for (int c = 0; c < 3; c++)
    {
        const float along = b[c] * sin1 + direction[c] * cos1;
        outUpper.m[0][c] = along;
        outUpper.m[1][c] = b[c] * cos1 - direction[c] * sin1;
        outUpper.m[2][c] = n[c];
        outUpper.m[3][c] = origin[c];
        outLower.m[0][c] = -b[c] * sin2 + direction[c] * cos2;
        outLower.m[1][c] = b[c] * cos2 + direction[c] * sin2;
        outLower.m[2][c] = n[c];
        outLower.m[3][c] = origin[c] + u * along;
    }
    for (int r = 0; r < 3; r++)
        outUpper.m[r][3] = outLower.m[r][3] = 0.0f;
    outUpper.m[3][3] = outLower.m[3][3] = 1.0f;
}

bool IK_SolveTwoBone(IKState *state, const int *chain, const IKLimb &limb, float *targetPoint, IKMatrix &outUpper,
                     IKMatrix &outLower, bool mirror)
{
    IKMatrix w = IK_WorkWorld(state, chain[2]);
    if (mirror)
        NegateRows01(w);
    const float *origin = w.m[3];
    float d[3];
    for (int c = 0; c < 3; c++)
        d[c] = targetPoint[c] - origin[c];
    const float dist = Math_LengthVec3(d);
    const float reach = limb.upperLen + limb.lowerLen;
    if (dist > reach)
    {
        for (int c = 0; c < 3; c++)
            targetPoint[c] = origin[c] + reach * d[c] / dist;
    }
    float direction[3], sin1, cos1, sin2, cos2;
    if (!IK_TwoBoneAngles(origin, targetPoint, limb, direction, &sin1, &cos1, &sin2, &cos2))
        return false;
    float hint[3];
    Math_CrossVec3(w.m[2], direction, hint);
    IK_BuildLimbFrames(limb.upperLen, sin1, cos1, sin2, cos2, origin, direction, hint, outUpper, outLower);
    if (mirror)
    {
        NegateRows01(outUpper);
        NegateRows01(outLower);
    }
    return true;
}
}  // namespace

void IK_SolveLimb(IKState *state, const int *chain, int limbIndex, IKMatrix *target)
{
    const IKLimb &limb = state->limbs[limbIndex];
    if (!state->limbsMeasured || !limb.measured || !IK_IsRequested(state, chain[0]))
        return;
    const bool mirror = limbIndex < 2 ? chain[0] == 14 : chain[2] == 18;
    if (mirror)
        NegateRows01(*target);
    IKMatrix upper, lower;
    const bool solved = IK_SolveTwoBone(state, chain, limb, target->m[3], upper, lower, mirror);
    if (mirror)
        NegateRows01(*target);
    if (!solved)
        return;
    const IKMatrix root = IK_WorkWorld(state, chain[3]);
    state->workPose[chain[2]] = IK_RelativeTo(upper, root);
    IK_MarkWorkPoseChanged(state, chain[2]);
    state->workPose[chain[1]] = IK_RelativeTo(lower, upper);
    IK_MarkWorkPoseChanged(state, chain[1]);
    state->workPose[chain[0]] = IK_RelativeTo(*target, lower);
    IK_MarkWorkPoseChanged(state, chain[0]);
}
