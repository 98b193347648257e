// The actor's head turning toward a point within its yaw limits, with
// limited speed and acceleration.
#include "ai/ai_local.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "universal/com_math.h"

namespace
{
// Matches the 0.1 factors in Actor_UpdateLookAt, which stand for the yaw covered in two of these
// frames. Change one and the braking distances no longer fit the step.
constexpr float LOOK_AT_FRAME_SECONDS = 0.05f;
constexpr float LOOK_AT_INSTANT_RATE = 9999.0f;

// A limit as far as its blend has brought it by now.
float EffectiveLimit(const Actor *actor, float limit, float rate)
{
    // Once the end time has passed, max gives zero and the full limit applies. While it runs, the
    // limit is worked backwards from its end value: a limit of 90 with rate 0.18 and 250 ms left
    // gives 90 - 45 = 45.
    const float remaining = static_cast<float>(std::max(0, actor->lookAtBlendEndTime - level.time));
    return std::clamp(limit - remaining * rate, 0.0f, 180.0f);
}
}  // namespace

// Moves lookAtYaw one frame toward the wanted yaw, with lookAtYawSpeed carrying the speed from
// call to call. It does nothing until Actor_SetLookAtAnimNodes has set lookAtActive.
void Actor_UpdateLookAt(Actor *actor)
{
    if (!actor->lookAtActive)
        return;
    float wanted = 0.0f;
    // Without a target, or with either limit at zero, wanted stays 0, so the head eases back to
    // centre through the same speed code instead of jumping there.
    if (!actor->lookAtHasTarget || actor->lookAtLeftLimit == 0.0f || actor->lookAtRightLimit == 0.0f)
    {
        if (actor->lookAtYaw == 0.0f)
            return;
    }
    else
    {
        const float limit = EffectiveLimit(actor, actor->lookAtRightLimit, actor->lookAtRightRate);
        float eye[3];
        Sentient_GetEyePosition(actor->sentient, eye);
        const float yaw = std::atan2(actor->lookAtPos[1] - eye[1], actor->lookAtPos[0] - eye[0]) *
                          (180.0f / std::numbers::pi_v<float>);
        wanted = std::clamp(AI_WrapAngle180(actor->ent->r.currentAngles[1] - yaw), -limit, limit);
    }
    float delta = wanted - actor->lookAtYaw;
    // Within one degree the yaw snaps to the target and the speed is cleared, so the head does not
    // jitter around it.
    if (std::fabs(delta) < 1.0f)
    {
        actor->lookAtYaw = wanted;
        actor->lookAtYawSpeed = 0.0f;
        return;
    }
    // Worked on the side where the wanted yaw is not negative.
    const bool mirrored = wanted < 0.0f || (wanted == 0.0f && delta < 0.0f);
    float speed = actor->lookAtYawSpeed;
    if (mirrored)
    {
        wanted = -wanted;
        delta = -delta;
        speed = -speed;
    }
    const float accel = actor->lookAtMaxSpeed;
    // Near the target the speed drops. At speed 200 and delta 8, half the speed still covers 10
    // degrees in two frames, so it becomes 100. At delta 15 half is too slow, so it becomes 150.1.
    // It never drops below 10 here.
    if (delta >= 0.0f && delta <= 0.1f * speed)
    {
        const float halved = 0.5f * speed;
        if (halved < 10.0f)
            speed = 10.0f;
        else if (delta <= 0.1f * halved)
            speed = halved;
        else
            speed = 10.0f * delta + 0.1f;
    }
    else if (delta >= 0.0f)
    {
        speed += 0.05f * accel;
    }
    else if (delta >= -0.1f * speed)
    {
        speed = -10.0f;
    }
    else
    {
        speed -= 0.05f * accel;
    }
    speed = std::min(speed, 0.22f * accel);
    if (mirrored)
    {
        wanted = -wanted;
        speed = -speed;
    }
    actor->lookAtYawSpeed = speed;
    const float before = actor->lookAtYaw;
    actor->lookAtYaw += LOOK_AT_FRAME_SECONDS * speed;
    // If this step reached or crossed the wanted yaw, the yaw is put exactly on it, so a fast step
    // cannot overshoot.
    if ((before <= wanted && actor->lookAtYaw >= wanted) || (before >= wanted && actor->lookAtYaw <= wanted))
    {
        actor->lookAtYaw = wanted;
        actor->lookAtYawSpeed = 0.0f;
    }
}

void Actor_SetLookAtYawLimits(Actor *actor, float left, float right, float blendTime)
{
    // Repeating the limits already set leaves a running blend alone instead of starting it again.
    if (left == actor->lookAtLeftLimit && right == actor->lookAtRightLimit)
        return;
    // The limits in force now must be taken before the fields below are overwritten, since
    // EffectiveLimit reads the old limits, rates and end time.
    const float currentLeft = EffectiveLimit(actor, actor->lookAtLeftLimit, actor->lookAtLeftRate);
    const float currentRight = EffectiveLimit(actor, actor->lookAtRightLimit, actor->lookAtRightRate);
    actor->lookAtLeftLimit = left;
    actor->lookAtRightLimit = right;
    actor->lookAtBlendEndTime =
        level.time + std::clamp(Math_TruncateToInt(blendTime * 1000.0f), -G_TIME_SPAN_LIMIT_MS, G_TIME_SPAN_LIMIT_MS);
    if (blendTime == 0.0f)
    {
        actor->lookAtLeftRate = actor->lookAtRightRate = LOOK_AT_INSTANT_RATE;
        return;
    }
    // Rates are in degrees per millisecond. Going from 0 to 90 over 0.5 seconds gives 90 * 0.001 /
    // 0.5 = 0.18, so with 500 ms left EffectiveLimit starts at 90 - 90 = 0 and there is no jump.
    actor->lookAtLeftRate = (left - currentLeft) * 0.001f / blendTime;
    actor->lookAtRightRate = (right - currentRight) * 0.001f / blendTime;
}

const XAnimTree *Actor_GetLookAtWord(const Actor *actor) { return actor->ent ? actor->ent->animTree : nullptr; }

void Actor_SetLookAtAnimNodes(Actor *actor, uint16_t node0, uint16_t node1, uint16_t node2)
{
    // The blend weights of the nodes live in the animation tree, which the
    // server does not evaluate for the look.
    actor->lookAtAnimNodes[0] = node0;
    actor->lookAtAnimNodes[1] = node1;
    actor->lookAtAnimNodes[2] = node2;
    // Zero rates and an end time of now cancel any blend, so the stored limits hold in full from
    // this moment.
    actor->lookAtLeftRate = actor->lookAtRightRate = 0.0f;
    actor->lookAtBlendEndTime = level.time;
    actor->lookAtActive = 1;
}
