// The IK body solve: the bone-controller twist of the spine, neck and head,
// the hand and foot targets, the mounted, aim-pitch, vehicle and shake
// adjustments, foot planting on the ground under the player with the pelvis
// correction, and the two-bone limb solver that bends arms and legs to their
// targets.
#include "animation/xanim_local.h"

#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
constexpr float IK_PI = 3.14159265358979323846f;

float Dot3(const float *a, const float *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float Length3(const float *a) { return std::sqrt(Dot3(a, a)); }
void Cross3(const float *a, const float *b, float *out)
{
    const float r[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    std::memcpy(out, r, sizeof(r));
}

// A half turn about the third axis: two axes flip, so the matrix stays a proper rotation, and a
// second call restores it. The position is untouched.
void NegateRows01(IKMatrix &m)
{
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            m.m[r][c] = -m.m[r][c];
}

// Returns a copy, so callers may change the result without disturbing the cached world matrix.
IKMatrix World(IKState *state, int bone)
{
    IKMatrix out;
    IK_GetBoneWorldMatrix(state, bone, state->workPose, &out);
    return out;
}

void AddToPosition(IKMatrix &m, const float *offset, float scale)
{
    for (int c = 0; c < 3; c++)
        m.m[3][c] += offset[c] * scale;
}

bool Requested(const IKState *state, int bone) { return IK_IsRequested(state, bone); }

// Adds to the pelvis's local translation in the work pose.
void MovePelvis(IKState *state, const float *offset, float scale)
{
    AddToPosition(state->workPose[1], offset, scale);
    IK_MarkWorkPoseChanged(state, 1);
}

// The rest of a quotient a * b^-1.
IKMatrix RelativeTo(const IKMatrix &a, const IKMatrix &b)
{
    IKMatrix inverse, out;
    IK_MatInverse(b, inverse);
    IK_MatMul(a, inverse, out);
    return out;
}
}  // namespace

// --- Limb solver -----------------------------------------------------------------------------------

void IK_MeasureLimbs(IKState *state)
{
    bool all = true;
    for (int i = 0; i < IK_LIMB_COUNT; i++)
    {
        IKLimb &limb = state->limbs[i];
        if (limb.measured)
            continue;
        const int *chain = ik_limbChains[i];
        const IKMatrix end = World(state, chain[0]);
        const IKMatrix middle = World(state, chain[1]);
        const IKMatrix upper = World(state, chain[2]);
        float a[3], b[3];
        for (int c = 0; c < 3; c++)
        {
            a[c] = middle.m[3][c] - upper.m[3][c];
            b[c] = end.m[3][c] - middle.m[3][c];
        }
        const float u = Length3(a);
        const float l = Length3(b);
        // Limbs 2 and 3 are the legs. A leg whose two segments add up to less than 18 or more than
        // 40 is refused, and since limbsMeasured stays 0, IK_RunSolvers measures again next time.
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
        // The cosine at the upper joint for a target at distance d is (u*u + d*d - l*l) / (2*u*d),
        // split here into upperBias / d + d * invTwoUpper so that the solver needs one division.
        // For u = 13 and l = 15, upperBias is -56/26, and d = 14 gives 5/13.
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
    // One refused limb holds back the whole solve, arms included, because IK_SolveBody returns
    // while this is 0. Limbs already measured keep their values and are skipped next time.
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
    const float d = Length3(direction);
    // Written as a negated comparison so that a NaN distance is refused too. On failure the sines
    // and cosines stay unset, and the caller must not read them.
    if (!(d > 1e-4f))
        return false;
    // The clamps below keep the square roots real when the three lengths form no triangle. With u
    // = 13, l = 5 and d = 2 the first cosine would come to about 2.85 and is held at 1, which
    // stretches the upper segment straight along the direction.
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
    // n is the normal of the plane the limb bends in. b lies in that plane at right angles to the
    // direction and points to the side where the elbow or knee goes.
    float n[3];
    Cross3(direction, hint, n);
    float length = Length3(n);
    // The hint runs almost along the direction and fixes no plane, so the vertical axis serves as
    // the normal.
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
    Cross3(n, direction, b);
    length = Length3(b);
    if (length < 0.01f)
    {
        // The fallback bend axis lies along the direction itself: bend about
        // a horizontal axis instead, so the frames stay proper rotations.
        const float x[3] = {1.0f, 0.0f, 0.0f};
        const float y[3] = {0.0f, 1.0f, 0.0f};
        // Takes whichever axis is not nearly parallel to the direction, so the cross product has a
        // usable length. For a direction of (0, 0, 1) this gives n = (0, 1, 0) and b = (1, 0, 0).
        Cross3(direction, std::fabs(direction[0]) < 0.9f ? x : y, n);
        const float nl = Length3(n);
        for (int c = 0; c < 3; c++)
            n[c] /= nl;
        Cross3(n, direction, b);
        length = Length3(b);
    }
    for (int c = 0; c < 3; c++)
        b[c] /= length;
    // n made exactly perpendicular to the direction (unchanged when it was).
    Cross3(direction, b, n);
    // Row 0 of both frames runs along its segment, row 2 is the shared plane normal, and the lower
    // frame starts where the upper segment ends. With lengths 13 and 15 and a target 14 away, the
    // middle joint lies 5 along the direction and 12 out along b; the lower segment covers the
    // remaining 9 and comes back the same 12.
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
    IKMatrix w = World(state, chain[2]);
    if (mirror)
        NegateRows01(w);
    const float *origin = w.m[3];
    float d[3];
    for (int c = 0; c < 3; c++)
        d[c] = targetPoint[c] - origin[c];
    const float dist = Length3(d);
    const float reach = limb.upperLen + limb.lowerLen;
    // A target out of reach is pulled in along its line, and the change goes into the caller's
    // matrix. With a reach of 28, a point 40 away ends up 28 away, so the end bone is not torn off
    // the stretched limb.
    if (dist > reach)
    {
        for (int c = 0; c < 3; c++)
            targetPoint[c] = origin[c] + reach * d[c] / dist;
    }
    float direction[3], sin1, cos1, sin2, cos2;
    if (!IK_TwoBoneAngles(origin, targetPoint, limb, direction, &sin1, &cos1, &sin2, &cos2))
        return false;
    // Crossed with the direction again in IK_BuildLimbFrames, this yields the part of the upper
    // bone's third axis that is perpendicular to the direction. The bend plane thus follows the
    // current pose, and the joint does not flip to another side.
    float hint[3];
    Cross3(w.m[2], direction, hint);
    IK_BuildLimbFrames(limb.upperLen, sin1, cos1, sin2, cos2, origin, direction, hint, outUpper, outLower);
    if (mirror)
    {
        NegateRows01(outUpper);
        NegateRows01(outLower);
    }
    return true;
}
}  // namespace

// Bends one limb so that its end bone takes the position and rotation of the target. The target is
// in the same space as the world matrices of the work pose, and its position may come back
// shortened to the limb's reach.
void IK_SolveLimb(IKState *state, const int *chain, int limbIndex, IKMatrix *target)
{
    const IKLimb &limb = state->limbs[limbIndex];
    if (!state->limbsMeasured || !limb.measured || !Requested(state, chain[0]))
        return;
    // The limbs ending in bone 14 and starting at bone 18 have their first two axes reversed
    // against the frames the solver builds.
    const bool mirror = limbIndex < 2 ? chain[0] == 14 : chain[2] == 18;
    if (mirror)
        NegateRows01(*target);
    IKMatrix upper, lower;
    const bool solved = IK_SolveTwoBone(state, chain, limb, target->m[3], upper, lower, mirror);
    // Undone before the result is checked, so the caller gets its rotation back even when nothing
    // was solved.
    if (mirror)
        NegateRows01(*target);
    if (!solved)
        return;
    // The solver's frames are world matrices, while the work pose holds local ones. Each is
    // divided by the frame directly above it: upper by the root, lower by the new upper, end by
    // the new lower. Dividing by the old matrices of the work pose would mix two poses.
    const IKMatrix root = World(state, chain[3]);
    state->workPose[chain[2]] = RelativeTo(upper, root);
    IK_MarkWorkPoseChanged(state, chain[2]);
    state->workPose[chain[1]] = RelativeTo(lower, upper);
    IK_MarkWorkPoseChanged(state, chain[1]);
    state->workPose[chain[0]] = RelativeTo(*target, lower);
    IK_MarkWorkPoseChanged(state, chain[0]);
}

// --- Shared operations ----------------------------------------------------------------------------

void IK_RotateBone(IKState *state, int bone, const float *angles, bool local)
{
    if (!Requested(state, bone))
        return;
    // Bones 10 and 14 are the wrists. Their turn goes into the targets, because IK_SolveLimb later
    // overwrites their work pose from there.
    IKMatrix *t = bone == 10 ? &state->wristTargets[0] : bone == 14 ? &state->wristTargets[1] : &state->workPose[bone];
    float r[3][3];
    Math_AnglesToAxisMatrix(angles, r);
    auto turnRows = [&](IKMatrix &m) {
        for (int i = 0; i < 3; i++)
        {
            float row[3];
            for (int c = 0; c < 3; c++)
                row[c] = m.m[i][0] * r[0][c] + m.m[i][1] * r[1][c] + m.m[i][2] * r[2][c];
            for (int c = 0; c < 3; c++)
                m.m[i][c] = row[c];
            m.m[i][3] = 0.0f;
        }
    };
    if (local)
    {
        turnRows(*t);
    }
    else
    {
        IKMatrix n = World(state, bone);
        turnRows(n);
        // The parent's world matrix is divided out after the turn, so the bone's own turn is not
        // passed on to the parent.
        const int parent = ik_boneParents[bone];
        *t = parent < 0 ? n : RelativeTo(n, World(state, parent));
    }
    IK_MarkWorkPoseChanged(state, bone);
}

void IK_BlendMatrix(const IKMatrix *a, const IKMatrix *b, float t, IKMatrix *out)
{
    float ra[3][3], rb[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            ra[r][c] = a->m[r][c];
            rb[r][c] = b->m[r][c];
        }
    float qa[4], qb[4], q[4];
    Math_QuatFromAxis(ra, qa);
    Math_QuatFromAxis(rb, qb);
    Math_SlerpQuat(qa, qb, t, q);
    float rows[3][3];
    Math_QuatToMatrix33(q, rows);
    IKMatrix result;
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            result.m[r][c] = rows[r][c];
        result.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; c++)
        result.m[3][c] = a->m[3][c] + t * (b->m[3][c] - a->m[3][c]);
    result.m[3][3] = 1.0f;
    *out = result;
}

// --- Foot planting ----------------------------------------------------------------------------------

void IK_PlantFeet(IKState *state)
{
    const float w = state->features[1].weight;
    // footTime is not advanced while the weight is 0. When planting comes back after more than 0.2
    // seconds, the gap makes the feet take their ground height at once instead of gliding from an
    // old one.
    if (w <= 0.0f)
    {
        state->pelvisOffset = 0.0f;
        return;
    }
    if (!state->limbsMeasured)
        return;
    const int time = state->time;
    if (IK_FootTestEnabled())
    {
        // One step per time value, so a second solve at the same time does not lift the targets
        // again.
        if (state->footTime == time)
            return;
        state->footTime = time;
        // A triangle wave between 1000 and 0 that repeats after 2000. At time 2000 the first foot
        // is up by 6 and the second by 0; at 2500 both are up by 3.
        const float phase = static_cast<float>(std::abs(time % 2000 - 1000));
        if (Requested(state, 17))
            state->footTargets[0].m[3][2] += phase * 6.0f / 1000.0f;
        if (Requested(state, 20))
            state->footTargets[1].m[3][2] += (1.0f - phase / 1000.0f) * 6.0f;
        return;
    }
    if (!Requested(state, 17) && !Requested(state, 20))
        return;
    // Time is scaled from milliseconds to seconds, and a clock that runs backwards counts as no
    // time passed.
    float dt = std::max(0.0f, static_cast<float>(time - state->footTime) * 0.001f);
    state->footTime = time;
    const float pelvisHeight = World(state, 1).m[3][2];
    const float *origin = state->entityFrame.m[3];
    bool continuous;
    if (dt > 0.2f)
    {
        if (dt > 0.5f)
        {
            std::memcpy(state->lastOrigin, origin, sizeof(state->lastOrigin));
            state->footGround[0] = state->footGround[1] = 0.0f;
        }
        dt = 0.1f;
        continuous = false;
    }
    else
    {
        float moved[3];
        for (int c = 0; c < 3; c++)
            moved[c] = origin[c] - state->lastOrigin[c];
        // 2304 is 48 squared: an entity that moved 48 units or more since the last solve is
        // treated as having jumped, and its feet are not smoothed.
        continuous = Dot3(moved, moved) < 2304.0f;
    }
    float velocity[3];
    IKImport_GetVelocity(state, velocity);
    const float speed = Length3(velocity);
    // Grows evenly from 0.8 at rest to 3 at a speed of 200 and stays there; a speed of 100 gives
    // 1.9. Faster movement thus lets the feet follow the ground faster.
    const float rate = speed > 200.0f ? 3.0f : speed * 2.2f / 200.0f + 0.8f;

    const float wm = state->features[9].weight;
    const float wc = state->features[10].weight;
    const float ws = state->features[13].weight;
    auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
    const float traceTop = mix(24.0f, 30.0f, wm);
    const float traceDrop = mix(20.0f, 4.0f, ws);
    // These two bound the accepted ground around the entity's origin. With the three weights at 0,
    // it may lie from 50 below to 17 above.
    const float lowestGround = mix(50.0f, mix(7.0f, 15.0f, wc), ws);
    const float highestGround = mix(mix(17.0f, 2.0f, wc), 27.0f, wm);
    const float lift = mix(6.0f, 16.0f, wm);
    // Stored after the distance moved was taken from it above; the other way round the distance
    // would come out as 0.
    std::memcpy(state->lastOrigin, origin, sizeof(state->lastOrigin));

    const float originZ = origin[2];
    float minGround = 9999999.0f;
    float maxGround = -9999999.0f;
    const bool onGround = IKImport_IsOnGround(state);
    for (int f = 0; f < 2; f++)
    {
        IKMatrix &target = state->footTargets[f];
        IKMatrix placed;
        IK_MatMul(target, state->entityFrame, placed);
        // The ground is sampled 5 units to one side of the foot joint along the foot's second
        // axis, with opposite signs for the two feet.
        const float side = f == 0 ? 5.0f : -5.0f;
        const float x = placed.m[3][0] + side * placed.m[1][0];
        const float y = placed.m[3][1] + side * placed.m[1][1];
        const float start[3] = {x, y, originZ + traceTop};
        const float end[3] = {x, y, originZ - state->ankleHeight - traceDrop};
        // Each foot keeps its own fallback flag and time step.
        bool fallback = false;
        // For 300 milliseconds after the entity was last off the ground, the feet use the height
        // of its origin and no trace is made.
        if (!onGround)
            state->traceHoldUntil = time + 300;
        float g;
        if (state->traceHoldUntil >= time)
        {
            g = originZ;
            // The last hit is used again while the sample point stays within 1 unit horizontally.
            // A miss stores nothing, so the trace is repeated next time.
            fallback = true;
        }
        else if (std::hypot(state->lastTraceXY[f][0] - x, state->lastTraceXY[f][1] - y) <= 1.0f)
        {
            g = state->tracedGround[f];
        }
        else
        {
            float point[3];
            float radius = 6.0f;
            bool hit = IKImport_Trace(state, start, end, radius, point);
            if (!hit)
            {
                // A second try with a wider radius can still find ground that the narrow one
                // missed. The subtraction below has to use the radius that hit.
                radius = 8.0f;
                hit = IKImport_Trace(state, start, end, radius, point);
            }
            if (!hit)
            {
                g = originZ;
                fallback = true;
            }
            else
            {
                g = point[2] - radius;
                const float targetZ = target.m[3][2];
                // A foot that the animation already lifts needs less help over raised ground. With
                // ground 8 above the origin and the foot 4 above ankle height, half of those 4
                // units is taken off, so g drops by 2. From 16 units of ground height the whole
                // lift counts.
                if (targetZ > state->ankleHeight && g > originZ)
                    g -= std::min((g - originZ) * 0.0625f, 1.0f) * (targetZ - state->ankleHeight);
                state->tracedGround[f] = g;
                state->lastTraceXY[f][0] = x;
                state->lastTraceXY[f][1] = y;
            }
        }
        g = std::clamp(g, originZ - lowestGround, originZ + highestGround);
        const float delta = g - state->footGround[f];
        // Differences of 64 or more, and gaps or jumps found above, skip the smoothing and take
        // the new height directly.
        if (continuous && std::fabs(delta) < 64.0f)
        {
            float k, div;
            // Without a traced height the foot returns to the origin's level at a much higher
            // rate.
            if (fallback)
            {
                k = rate + 10.0f;
                div = 12.0f / k;
            }
            else
            {
                k = rate;
                div = 12.0f / k;
                if (k > 3.0f)
                {
                    k = 3.0f;
                    div = 4.0f;
                }
            }
            const float footDt = k * dt;
            // The exponent grows with the distance, so large differences close faster, up to 55
            // units per second times k. With k = 3 and a step of 0.016 seconds, a rise of 4 gives
            // p = 1 and a wanted step of 4, which is limited to 2.64.
            float p = std::fabs(delta) / div;
            if (delta > 0.0f)
            {
                p = std::clamp(p, 0.75f, 1.2f);
                const float step = std::min(std::pow(delta, p), 55.0f * footDt);
                // For differences below 1 the power exceeds the difference itself: 0.5 to the 0.75
                // is about 0.59. Taking the minimum with g keeps the foot from overshooting.
                g = std::min(g, state->footGround[f] + step);
            }
            else
            {
                p = std::clamp(p, 0.5f, 1.2f);
                const float step = std::max(-std::pow(std::fabs(delta), p), -55.0f * footDt);
                g = std::max(g, state->footGround[f] + step);
            }
        }
        // The weight scales the shift of the target, while footGround keeps the unweighted height
        // for the next smoothing step.
        target.m[3][2] += (g - originZ) * w;
        minGround = std::min(minGround, g);
        maxGround = std::max(maxGround, g);
        state->footGround[f] = g;
    }
    // At full weight, ground heights 30 apart raise the lower foot by 12 and leave a difference of
    // 18. minGround moves along because the pelvis limit below is computed from it.
    if (std::fabs(state->footGround[0] - state->footGround[1]) > 18.0f)
    {
        const int lo = state->footGround[0] < state->footGround[1] ? 0 : 1;
        const int hi = 1 - lo;
        const float raise = (state->footGround[hi] - state->footGround[lo]) * w - 18.0f;
        state->footTargets[lo].m[3][2] += raise;
        state->footGround[lo] += raise;
        minGround += raise;
    }
    if (!Requested(state, 1))
        return;
    const IKLimb &leftLeg = state->limbs[2];
    // The greatest pelvis height from which the lower foot can still be reached, kept 1.5 short of
    // a fully stretched leg. The lengths of limb 2 stand for both legs.
    const float reach = leftLeg.upperLen + leftLeg.lowerLen + state->ankleHeight - 1.5f + minGround - originZ;
    float offset;
    // Reaching the lower foot goes first; raising the pelvis over the higher ground is considered
    // only if it is not too high already. With reach 34, a pelvis at 38 and weight 0.5, it sinks
    // by 2.
    if (reach < pelvisHeight)
        offset = (reach - pelvisHeight) * w;
    else if (pelvisHeight < lift + maxGround - originZ)
        offset = (lift + maxGround - originZ - pelvisHeight) * w;
    else
        offset = 0.0f;
    state->workPose[1].m[3][2] += offset;
    // The wrist targets do not hang from the pelvis, so they are moved with it to keep the hands
    // in place on the body. A mounted entity leaves them where they are.
    if (!IKImport_IsMounted(state))
    {
        state->wristTargets[0].m[3][2] += offset;
        state->wristTargets[1].m[3][2] += offset;
    }
    IK_MarkWorkPoseChanged(state, 1);
    state->pelvisOffset = offset;
}

// --- Body adjustments ---------------------------------------------------------------------------

namespace
{
void IK_ApplyMountedOffset(IKState *state)
{
    const float w9 = state->features[9].weight;
    if (!(w9 > 0.0f) || !Requested(state, 1))
        return;
    // Feet and pelvis shift while the wrist targets stay, so the arms take up the difference. This
    // comes before IK_PlantFeet so that the ground is traced below the moved feet.
    const float feet[3] = {-10.0f, -4.0f, 0.0f};
    const float pelvis[3] = {-4.0f, -4.0f, 0.0f};
    AddToPosition(state->footTargets[0], feet, w9);
    AddToPosition(state->footTargets[1], feet, w9);
    MovePelvis(state, pelvis, w9);
}

void IK_ApplyAimPitch(IKState *state)
{
    const float w5 = state->features[5].weight;
    if (!(w5 > 0.0f) || !Requested(state, 1))
        return;
    const float pitch = state->viewAngles[0];
    const float wc = state->features[10].weight;
    // Rises slowly for small angles: 45 degrees at full weight gives about 0.35, and 90 degrees
    // gives 1.
    const float a = std::pow(std::fabs(pitch) / 90.0f, 1.5f) * w5;
    const float standing[2][3] = {{-5.5f, 0.0f, -1.7f}, {5.1f, 0.0f, -3.5f}};
    const float crouched[2][3] = {{-3.1f, 0.0f, 2.5f}, {2.1f, 0.0f, 4.5f}};
    const int sign = pitch >= 0.0f ? 0 : 1;
    float offset[3];
    for (int c = 0; c < 3; c++)
        offset[c] = a * (standing[sign][c] + (crouched[sign][c] - standing[sign][c]) * wc);
    MovePelvis(state, offset, 1.0f);
    // The pitch is shared out along the body: 0.3 here, 0.3 at the neck and 0.2 at the head,
    // together 0.8 of it at full weight.
    const float pelvisTurn[3] = {pitch * w5 * 0.3f, 0.0f, 0.0f};
    IK_RotateBone(state, 1, pelvisTurn, false);
    const float handUp[3] = {10.0f, -5.0f, 0.0f};
    const float handDown[3] = {-8.0f, 0.0f, 0.0f};
    const float *hand = pitch > 0.0f ? handUp : handDown;
    AddToPosition(state->wristTargets[0], hand, a);
    AddToPosition(state->wristTargets[1], hand, a);
    // Recorded before the neck and head turn, so that the wrist target can be carried along with
    // the head afterwards.
    const IKMatrix rel = RelativeTo(state->wristTargets[1], World(state, 6));
    const float neckTurn[3] = {pitch * w5 * 0.3f, 0.0f, 0.0f};
    const float headTurn[3] = {pitch * w5 * 0.2f, 0.0f, 0.0f};
    IK_RotateBone(state, 5, neckTurn, false);
    IK_RotateBone(state, 6, headTurn, false);
    IK_MatMul(rel, World(state, 6), state->wristTargets[1]);
    IKMatrix keep;
    // Rebuilds the first wrist target from the second with the offset stored in IK_SolveBody, so
    // both hands keep their distance. A blend factor of 1 takes the rebuilt matrix completely.
    IK_MatMul(state->leftWristFromRight, state->wristTargets[1], keep);
    IK_BlendMatrix(&state->wristTargets[0], &keep, 1.0f, &state->wristTargets[0]);
    // The targets do not follow the pelvis by themselves and get its offset here. The distance
    // between the hands is then recorded anew.
    AddToPosition(state->wristTargets[0], offset, 1.0f);
    AddToPosition(state->wristTargets[1], offset, 1.0f);
    state->leftWristFromRight = RelativeTo(state->wristTargets[0], state->wristTargets[1]);
}

void IK_ApplyVehiclePose(IKState *state)
{
    if (!(state->features[7].weight > 0.0f) || !Requested(state, 1))
        return;
    const float lean = IKImport_GetLean(state);
    const float origin[3] = {0.0f, -1.0f, 0.0f};
    AddToPosition(state->workPose[0], origin, 1.0f);
    IK_MarkWorkPoseChanged(state, 0);
    if (lean > 0.0f)
    {
        // The hands move forward in the first half of the lean, and the second half lowers hands
        // and pelvis together. A lean of 0.25 gives a hand offset of (-4.25, -1.5, -0.5) and no
        // drop; 0.75 gives (-8.5, -3, -12.5) and a drop of 4.5.
        const float c = std::clamp(2.0f * lean - 1.0f, 0.0f, 1.0f);
        const float s1 = c * c;
        const float s2 = std::min(2.0f * lean, 1.0f);
        const float hand[3] = {-8.5f * s2, -3.0f * s2, -8.0f * s2 * s2 * s2 * s2 - 18.0f * s1};
        AddToPosition(state->wristTargets[0], hand, 1.0f);
        AddToPosition(state->wristTargets[1], hand, 1.0f);
        const float drop[3] = {0.0f, 0.0f, -18.0f * s1};
        MovePelvis(state, drop, 1.0f);
    }
    // Read after the pelvis has moved. The feet are set to a fixed height below it, which replaces
    // the heights from IK_PlantFeet.
    const float pelvisZ = World(state, 1).m[3][2];
    state->footTargets[0].m[3][2] = pelvisZ - 28.0f;
    state->footTargets[1].m[3][2] = pelvisZ - 28.0f;
}

void IK_ApplyMountedShake(IKState *state)
{
    if (!(state->features[8].weight > 0.0f) || !Requested(state, 1))
        return;
    // One full swing takes 0.2 seconds. The factor f runs from 0 at time 0 to -0.8 at 100
    // milliseconds and back, pushing the pelvis against the first axis of bone 21. Hand and foot
    // targets stay where they are.
    const float degrees = static_cast<float>(state->time) * 0.001f * 360.0f / 0.2f - 180.0f;
    const float f = -0.8f * (std::cos(degrees * IK_PI / 180.0f) + 1.0f) * 0.5f;
    const IKMatrix weapon = World(state, 21);
    MovePelvis(state, weapon.m[0], f);
}
}  // namespace

// Bends the spine first, then fixes targets for hands and feet, moves the body under them and
// finally solves the limbs. The order matters: a body movement made after the limb solve would
// drag hands and feet off their targets.
void IK_SolveBody(IKState *state)
{
    if (!state->limbsMeasured)
        return;
    float controllers[6][3];
    if (state->features[12].weight > 0.0f && IKImport_GetControllerAngles(state, controllers))
    {
        const float w11 = state->features[11].weight;
        // Scales the controller angles between 0.6 and 1; a weight of 0.5 gives 0.8.
        const float f = w11 + (1.0f - w11) * 0.6f;
        // The controllers list the pelvis last, after spine, neck and head, so this table must
        // keep the same order.
        const int bones[6] = {2, 3, 4, 5, 6, 1};
        for (int i = 0; i < 6; i++)
        {
            const float angles[3] = {f * controllers[i][0], f * controllers[i][1], f * controllers[i][2]};
            IK_RotateBone(state, bones[i], angles, false);
        }
    }
    // Taken after the twist, so hands and feet start from the turned body, and before the pelvis
    // is moved, so they stay put while it shifts.
    state->footTargets[0] = World(state, 17);
    state->footTargets[1] = World(state, 20);
    state->wristTargets[0] = World(state, 10);
    state->wristTargets[1] = World(state, 14);
    state->leftWristFromRight = RelativeTo(state->wristTargets[0], state->wristTargets[1]);
    const float w0 = state->features[0].weight;
    if (w0 > 0.0f && Requested(state, 1))
    {
        // Lowers the pelvis by 0 to 12 units in a cycle of 4000 milliseconds: 12 at time 1000 and
        // 0 at 3000, at full weight.
        state->workPose[1].m[3][2] -= (6.0f + 6.0f * std::sin(static_cast<float>(state->time) / 2000.0f * IK_PI)) * w0;
        IK_MarkWorkPoseChanged(state, 1);
    }
    IK_ApplyMountedOffset(state);
    IK_PlantFeet(state);
    if (IKImport_IsPlayerEntity(state))
    {
        IK_ApplyAimPitch(state);
        IK_ApplyVehiclePose(state);
        IK_ApplyMountedShake(state);
    }
    if (state->poseChanged)
    {
        // Solved after the last movement of the pelvis, because IK_SolveLimb reads the current
        // world matrix of the bone from which the limb hangs.
        IK_SolveLimb(state, ik_limbChains[2], 2, &state->footTargets[0]);
        IK_SolveLimb(state, ik_limbChains[3], 3, &state->footTargets[1]);
        IK_SolveLimb(state, ik_limbChains[0], 0, &state->wristTargets[0]);
        IK_SolveLimb(state, ik_limbChains[1], 1, &state->wristTargets[1]);
    }
}
