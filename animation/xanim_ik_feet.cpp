// IK foot planting: each foot's target set on the ground traced under it,
// smoothed from frame to frame, the two feet kept within 18 units of each
// other, and the pelvis moved so that the legs reach.
#include "animation/xanim_local.h"

#include "universal/com_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Expects the foot targets to be captured already, and changes them, the pelvis and the wrist
// targets. IK_SolveBody bends the legs afterward.
void IK_PlantFeet(IKState *state)
{
    const float w = state->features[1].weight;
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
        // The test adds to the targets, so a second run at the same time would add the lift twice.
        if (state->footTime == time)
            return;
        state->footTime = time;
        // A triangle wave from 1000 down to 0 and back every 2 seconds. The feet lift in
        // opposition and their lifts sum to 6: at 250 ms the phase is 750, giving 4.5 and 1.5
        // units.
        const float phase = static_cast<float>(std::abs(time % 2000 - 1000));
        if (IK_IsRequested(state, 17))
            state->footTargets[0].m[3][2] += phase * 6.0f / 1000.0f;
        if (IK_IsRequested(state, 20))
            state->footTargets[1].m[3][2] += (1.0f - phase / 1000.0f) * 6.0f;
        return;
    }
    if (!IK_IsRequested(state, 17) && !IK_IsRequested(state, 20))
        return;
    float dt = std::max(0.0f, static_cast<float>(time - state->footTime) * 0.001f);
    state->footTime = time;
    // This height is in model space, measured from the entity's origin, which is why ground
    // heights have originZ subtracted before they are compared with it.
    const float pelvisHeight = IK_WorkWorld(state, 1).m[3][2];
    const float *origin = state->entityFrame.m[3];
    bool continuous;
    // After a gap of more than 0.2 seconds the old ground heights are too stale to smooth from, so
    // the feet go straight to the new ground.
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
        // 2304 is 48 squared: an origin that moved 48 units or more since the last run counts as a
        // jump, and smoothing is skipped.
        continuous = Math_DotVec3(moved, moved) < 2304.0f;
    }
    float velocity[3];
    IKImport_GetVelocity(state, velocity);
    const float speed = Math_LengthVec3(velocity);
    // Feet settle faster as the entity moves faster: 0.8 at rest, 1.9 at speed 100 and 3 from 200
    // on. The two branches meet at 200.
    const float rate = speed > 200.0f ? 3.0f : speed * 2.2f / 200.0f + 0.8f;

    const float wm = state->features[9].weight;
    const float wc = state->features[10].weight;
    const float ws = state->features[13].weight;
    auto mix = [](float a, float b, float t) { return a + (b - a) * t; };
    const float traceTop = mix(24.0f, 30.0f, wm);
    const float traceDrop = mix(20.0f, 4.0f, ws);
    // How far below the origin the ground may lie: 50 units normally, shrinking to 7 as feature 13
    // comes in, or 15 if feature 10 is also full.
    const float lowestGround = mix(50.0f, mix(7.0f, 15.0f, wc), ws);
    const float highestGround = mix(mix(17.0f, 2.0f, wc), 27.0f, wm);
    const float lift = mix(6.0f, 16.0f, wm);
    // Stored after the distance moved has been taken from the old value; doing it earlier would
    // make every move look like zero.
    std::memcpy(state->lastOrigin, origin, sizeof(state->lastOrigin));

    const float originZ = origin[2];
    float minGround = 9999999.0f;
    float maxGround = -9999999.0f;
    const bool onGround = IKImport_IsOnGround(state);
    for (int f = 0; f < 2; f++)
    {
        IKMatrix &target = state->footTargets[f];
        IKMatrix placed;
        // The target goes from model space to the game world, where the trace runs.
        IK_MatMul(target, state->entityFrame, placed);
        // The trace point is shifted 5 units along the foot's second axis, with opposite signs for
        // the two feet.
        const float side = f == 0 ? 5.0f : -5.0f;
        const float x = placed.m[3][0] + side * placed.m[1][0];
        const float y = placed.m[3][1] + side * placed.m[1][1];
        const float start[3] = {x, y, originZ + traceTop};
        const float end[3] = {x, y, originZ - state->ankleHeight - traceDrop};
        // Each foot keeps its own fallback flag and time step.
        bool fallback = false;
        if (!onGround)
            state->traceHoldUntil = time + 300;
        float g;
        if (state->traceHoldUntil >= time)
        {
            g = originZ;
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
                // A miss is tried again with a wider box before the origin's height is used.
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
                // The trace returns the centre of the box, so its half height is taken off to get
                // the ground.
                g = point[2] - radius;
                const float targetZ = target.m[3][2];
                if (targetZ > state->ankleHeight && g > originZ)
                    g -= std::min((g - originZ) * 0.0625f, 1.0f) * (targetZ - state->ankleHeight);
                state->tracedGround[f] = g;
                state->lastTraceXY[f][0] = x;
                state->lastTraceXY[f][1] = y;
            }
        }
        g = std::clamp(g, originZ - lowestGround, originZ + highestGround);
        const float delta = g - state->footGround[f];
        // A change of 64 units or more is taken at once and not smoothed.
        if (continuous && std::fabs(delta) < 64.0f)
        {
            float k, div;
            if (fallback)
            {
                // The larger k lets a foot without traced ground return quickly to the origin's
                // height.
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
            float p = std::fabs(delta) / div;
            if (delta > 0.0f)
            {
                p = std::clamp(p, 0.75f, 1.2f);
                // The step is capped by speed and time. For a rise of 6 at rate 0.8 over 16 ms, p
                // is clamped to 0.75 and the power gives 3.8, but the cap allows 0.7.
                const float step = std::min(std::pow(delta, p), 55.0f * footDt);
                // The power can exceed the remaining distance, so the minimum stops the foot from
                // passing the ground.
                g = std::min(g, state->footGround[f] + step);
            }
            else
            {
                p = std::clamp(p, 0.5f, 1.2f);
                const float step = std::max(-std::pow(std::fabs(delta), p), -55.0f * footDt);
                g = std::max(g, state->footGround[f] + step);
            }
        }
        // Ground level with the origin changes nothing; the animated height of the foot is kept
        // and shifted.
        target.m[3][2] += (g - originZ) * w;
        minGround = std::min(minGround, g);
        maxGround = std::max(maxGround, g);
        state->footGround[f] = g;
    }
    if (std::fabs(state->footGround[0] - state->footGround[1]) > 18.0f)
    {
        const int lo = state->footGround[0] < state->footGround[1] ? 0 : 1;
        const int hi = 1 - lo;
        // At full weight, feet 24 units apart raise the lower one by 6, leaving the limit of 18.
        const float raise = (state->footGround[hi] - state->footGround[lo]) * w - 18.0f;
        state->footTargets[lo].m[3][2] += raise;
        state->footGround[lo] += raise;
        // The lower foot is the one that set minGround, so the pelvis step below has to see its
        // raised height.
        minGround += raise;
    }
    if (!IK_IsRequested(state, 1))
        return;
    const IKLimb &leftLeg = state->limbs[2];
    // The greatest pelvis height from which a leg still reaches the lower foot's ground; 1.5 units
    // are held back so the leg stays slightly bent. The left leg's lengths stand for both.
    const float reach = leftLeg.upperLen + leftLeg.lowerLen + state->ankleHeight - 1.5f + minGround - originZ;
    float offset;
    if (reach < pelvisHeight)
        offset = (reach - pelvisHeight) * w;
    else if (pelvisHeight < lift + maxGround - originZ)
        offset = (lift + maxGround - originZ - pelvisHeight) * w;
    else
        offset = 0.0f;
    state->workPose[1].m[3][2] += offset;
    // The hands travel with the pelvis unless the entity is mounted, in which case they stay where
    // they were.
    if (!IKImport_IsMounted(state))
    {
        state->wristTargets[0].m[3][2] += offset;
        state->wristTargets[1].m[3][2] += offset;
    }
    IK_MarkWorkPoseChanged(state, 1);
    state->pelvisOffset = offset;
}
