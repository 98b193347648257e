// Orientation: the body turns toward the requested yaw at a limited rate
// each think, the eyes follow, and the body-pitch blend's timing.
#include <cmath>

#include "ai/ai_local.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

namespace
{
constexpr float AI_EYE_TURN_RATE = 40.0f;

const AIOrient &EffectiveOrient(const Actor *actor)
{
    return actor->scriptOrient.mode != AI_ORIENT_INVALID ? actor->scriptOrient : actor->codeOrient;
}

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

// An angle difference folded into [-180, 180].
float Normalise180(float angle)
{
    angle = std::fmod(angle, 360.0f);
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
    return angle;
}
}  // namespace

void Actor_SetOrientMode(Actor *actor, int mode) { actor->codeOrient.mode = mode; }

void AIOrient_SetAngles(AIOrient *orient, float pitch, float yaw)
{
    orient->pitch = Math_WrapAngle360(pitch);
    orient->yaw = Math_WrapAngle360(yaw);
    orient->bodyYaw = orient->yaw;
}

void AIOrient_SetBodyYaw(AIOrient *orient, float yaw) { orient->bodyYaw = Math_WrapAngle360(yaw); }

void Actor_SetLookAngles(Actor *actor, float pitch, float yaw)
{
    actor->lookAngles[0] = Math_WrapAngle360(pitch);
    actor->lookAngles[1] = Math_WrapAngle360(yaw);
    const float angles[3] = {actor->lookAngles[0], actor->lookAngles[1], 0.0f};
    Math_AnglesToVectors(angles, actor->lookforward, actor->lookright, actor->lookup);
}

void Actor_TurnBody(Actor *actor)
{
    gentity *ent = actor->ent;
    actor->desiredangle = EffectiveOrient(actor).bodyYaw;
    float delta = Normalise180(actor->desiredangle - ent->r.currentAngles[1]);
    if (delta == 0.0f && actor->orientDonePending)
    {
        actor->orientDonePending = 0;
        G_NotifyEntity(ent, scr_const.orientdone, 0);
    }
    if (FadeState_IsActive(&actor->bodyBlend, level.time))
        delta = Clamp(delta, -AI_TURN_RATE_BLENDING, AI_TURN_RATE_BLENDING);
    else
        delta = Clamp(delta, -AI_TURN_RATE, AI_TURN_RATE + 0.000001f);
    ent->r.currentAngles[0] = 0.0f;
    ent->r.currentAngles[1] = Math_WrapAngle360(ent->r.currentAngles[1] + delta);
    ent->r.currentAngles[2] = 0.0f;
}

void Actor_TurnEyes(Actor *actor)
{
    const AIOrient &request = EffectiveOrient(actor);
    const float pitchStep =
        Clamp(Normalise180(request.pitch - actor->lookAngles[0]), -AI_EYE_TURN_RATE, AI_EYE_TURN_RATE);
    const float yawStep = Clamp(Normalise180(request.yaw - actor->lookAngles[1]), -AI_EYE_TURN_RATE, AI_EYE_TURN_RATE);
    Actor_SetLookAngles(actor, actor->lookAngles[0] + pitchStep, actor->lookAngles[1] + yawStep);
}

bool FadeState_IsActive(FadeState *fade, int time)
{
    if (!fade->active || fade->corpseOrient || fade->pitchOrient)
        return false;
    if (fade->duration == 0)
        return true;
    if (fade->duration < 0)
    {
        if (fade->startTime - fade->duration < time)
        {
            fade->active = 0;
            return false;
        }
        return true;
    }
    if (fade->startTime + fade->duration < time)
        fade->duration = 0;
    return true;
}

bool FadeState_IsFadingIn(const FadeState *fade)
{
    return fade->active && !fade->corpseOrient && !fade->pitchOrient && fade->duration >= 0;
}

float FadeState_GetFraction(FadeState *fade, int time)
{
    if (!fade->active)
        return 0.0f;
    if (fade->duration == 0)
        return 1.0f;
    if (fade->duration < 0)
    {
        if (fade->startTime - fade->duration >= time)
            return 1.0f - static_cast<float>(time - fade->startTime) / static_cast<float>(-fade->duration);
        fade->active = 0;
        return 0.0f;
    }
    if (fade->startTime + fade->duration >= time)
        return static_cast<float>(time - fade->startTime) / static_cast<float>(fade->duration);
    fade->duration = 0;
    return 1.0f;
}
