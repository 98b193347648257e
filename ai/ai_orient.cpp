// Orientation: the body turns toward the requested yaw at a limited rate
// each think, the eyes follow, and the body-pitch blend's timing.
#include <cmath>

#include "ai/ai_local.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"

namespace
{
// Degrees per call of Actor_TurnEyes, applied to pitch and yaw separately.
constexpr float AI_EYE_TURN_RATE = 40.0f;

// A script request with a valid mode hides the code's request completely; the two are not mixed.
const AIOrient &EffectiveOrient(const Actor *actor)
{
    return actor->scriptOrient.mode != AI_ORIENT_INVALID ? actor->scriptOrient : actor->codeOrient;
}

float Clamp(float value, float low, float high) { return value < low ? low : (value > high ? high : value); }

}  // namespace

// Has no visible effect while a script request is in force, since EffectiveOrient then picks
// scriptOrient.
void Actor_SetOrientMode(Actor *actor, int mode) { actor->codeOrient.mode = mode; }

// The body yaw follows the look yaw here. To aim the body elsewhere, call AIOrient_SetBodyYaw
// afterwards.
void AIOrient_SetAngles(AIOrient *orient, float pitch, float yaw)
{
    orient->pitch = Math_WrapAngle360(pitch);
    orient->yaw = Math_WrapAngle360(yaw);
    orient->bodyYaw = orient->yaw;
}

void AIOrient_SetBodyYaw(AIOrient *orient, float yaw) { orient->bodyYaw = Math_WrapAngle360(yaw); }

void AIOrient_SetFromDirection(AIOrient *orient, const float *dir)
{
    float angles[3];
    Math_DirectionToAngles(dir, angles);
    AIOrient_SetAngles(orient, angles[0], angles[1]);
}

// Angles and look vectors are updated together. Writing lookAngles directly would leave
// lookforward stale for the users of that vector, such as FaceMotion.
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
    // Folding picks the shorter way round: from 350 to 10 the raw difference of -340 becomes a
    // turn of 20.
    float delta = AI_FoldAngle180(actor->desiredangle - ent->r.currentAngles[1]);
    if (delta == 0.0f && actor->orientDonePending)
    {
        // Cleared before the notify, so a new request made by a handler is not lost.
        actor->orientDonePending = 0;
        G_NotifyEntity(ent, scr_const.orientdone, 0);
    }
    if (FadeState_IsActive(&actor->bodyBlend, level.time))
        delta = Clamp(delta, -AI_TURN_RATE_BLENDING, AI_TURN_RATE_BLENDING);
    else
        delta = Clamp(delta, -AI_TURN_RATE, AI_TURN_RATE + 0.000001f);
    // The body turns in yaw only; pitch and roll are held at zero to keep it upright.
    ent->r.currentAngles[0] = 0.0f;
    ent->r.currentAngles[1] = Math_WrapAngle360(ent->r.currentAngles[1] + delta);
    ent->r.currentAngles[2] = 0.0f;
}

void Actor_TurnEyes(Actor *actor)
{
    const AIOrient &request = EffectiveOrient(actor);
    const float pitchStep =
        Clamp(AI_FoldAngle180(request.pitch - actor->lookAngles[0]), -AI_EYE_TURN_RATE, AI_EYE_TURN_RATE);
    // From yaw 350 to a request of 60 the difference is 70, cut to 40. The eyes reach 30 in this
    // call and 60 in the next.
    const float yawStep =
        Clamp(AI_FoldAngle180(request.yaw - actor->lookAngles[1]), -AI_EYE_TURN_RATE, AI_EYE_TURN_RATE);
    Actor_SetLookAngles(actor, actor->lookAngles[0] + pitchStep, actor->lookAngles[1] + yawStep);
}

// The sign of duration gives the phase: positive fades in, zero is fully in, negative fades out
// over its absolute value. The query also advances the phase, so it needs a writable state.
bool FadeState_IsActive(FadeState *fade, int time)
{
    if (!fade->active || fade->corpseOrient || fade->pitchOrient)
        return false;
    if (fade->duration == 0)
        return true;
    if (fade->duration < 0)
    {
        // Subtracting the negative duration gives the end time: a start of 1000 with -200 ends at
        // 1200, and the fade turns inactive from 1201 on.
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

// Also true once the fade is fully in, because a duration of zero counts.
bool FadeState_IsFadingIn(const FadeState *fade)
{
    return fade->active && !fade->corpseOrient && !fade->pitchOrient && fade->duration >= 0;
}

// Gives the weight of the blend from 0 to 1 and, like FadeState_IsActive, ends a phase that has
// run out. Unlike that function it ignores corpseOrient and pitchOrient.
float FadeState_GetFraction(FadeState *fade, int time)
{
    if (!fade->active)
        return 0.0f;
    if (fade->duration == 0)
        return 1.0f;
    if (fade->duration < 0)
    {
        // With a start of 1000 and a duration of -200, time 1050 gives 1 - 50 / 200 = 0.75.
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

// --- The velocity ring ------------------------------------------------------------------

void Actor_ClearVelocityRing(Actor *actor)
{
    for (float(&sample)[2] : actor->velocityRing)
        sample[0] = sample[1] = 0.0f;
    actor->velocityRingIndex = 0;
}

// Keeps a short history of movement that FaceMotion sums into a smoothed heading. Moves collect in
// the current sample, and the ring advances in one 50 ms slot out of ten, about once every 500 ms.
void Actor_UpdateVelocityRing(Actor *actor, const float *move)
{
    float(*ring)[2] = actor->velocityRing;
    const int n = AI_VELOCITY_RING_SAMPLES;
    int &index = actor->velocityRingIndex;
    if ((level.time / 50) % 10)
    {
        ring[index][0] += move[0];
        ring[index][1] += move[1];
        return;
    }
    // A zigzag (the sample two back and the current one on both sides of
    // the previous one, all heading the same way) is straightened.
    float *current = ring[index];
    float *previous = ring[(index + n - 1) % n];
    float *twoBack = ring[(index + n - 2) % n];
    // Opposite signs put the two samples on different sides of the previous one. With previous
    // (1,0), two back (1,1) and current (1,-1), the products are -1 and 1 and both dot products
    // are 1, so the sample two back becomes (1,-1).
    const float crossBack = twoBack[0] * previous[1] - twoBack[1] * previous[0];
    const float crossCurrent = current[0] * previous[1] - current[1] * previous[0];
    if (crossBack * crossCurrent <= 0.0f && Math_DotVec2(twoBack, previous) >= 0.0f &&
        Math_DotVec2(current, previous) >= 0.0f)
    {
        twoBack[0] = current[0];
        twoBack[1] = current[1];
    }
    // Older samples weigh less: the oldest by 1/2 up to the newest by 9/10.
    for (int age = 1; age < n; age++)
    {
        // The scaling repeats at every advance and the factors telescope: with ten samples, 9/10 *
        // 8/9 * 7/8 leaves 7/10, so a sample's weight falls evenly with age.
        float *sample = ring[(index + n - age) % n];
        const float scale = static_cast<float>(n - age) / static_cast<float>(n - age + 1);
        sample[0] *= scale;
        sample[1] *= scale;
    }
    // The next slot holds the oldest sample, which is overwritten rather than added to.
    index = (index + 1) % n;
    ring[index][0] = move[0];
    ring[index][1] = move[1];
}

// --- Orientation requests -------------------------------------------------------------

namespace
{
AIOrient &EffectiveOrientForWrite(Actor *actor)
{
    return actor->scriptOrient.mode != AI_ORIENT_INVALID ? actor->scriptOrient : actor->codeOrient;
}

void KeepEntityAngles(Actor *actor, AIOrient &orient)
{
    AIOrient_SetAngles(&orient, actor->ent->r.currentAngles[0], actor->ent->r.currentAngles[1]);
}

const pathnode *FacingClaimedNode(const Actor *actor, bool requireNear)
{
    const pathnode *node = actor->sentient ? actor->sentient->node : nullptr;
    if (!node || !(node->spawnflags & PNF_ANGLESVALID))
        return nullptr;
    return !requireNear || Actor_AtClaimedNode(actor) ? node : nullptr;
}

// The horizontal direction to the enemy; false without one or when it is
// less than a unit away.
bool EnemyDirection(Actor *actor, float *dir)
{
    // The actor must have a sentient here, as it is dereferenced without a test.
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy)
        return false;
    const SentientInfo *info = enemy->sentient ? Actor_SentientInfo(actor, enemy->sentient) : nullptr;
    // A record whose lastKnownTime is zero holds no usable position, so the enemy's real origin is
    // used.
    const float *target = info && info->lastKnownTime ? info->lastKnownPos : enemy->r.currentOrigin;
    Math_SubtractVec3(target, actor->ent->r.currentOrigin, dir);
    // Height is ignored in the test but kept in dir, so the caller also gets the pitch toward the
    // enemy.
    return dir[0] * dir[0] + dir[1] * dir[1] >= 1.0f;
}

void FaceEnemy(Actor *actor, AIOrient &orient)
{
    float dir[3];
    if (EntHandle_Target(actor->sentient->enemy))
    {
        if (EnemyDirection(actor, dir))
            AIOrient_SetFromDirection(&orient, dir);
        // With an enemy too close to give a direction, the previous request stands; the node's
        // facing is used only when there is no enemy.
        return;
    }
    if (const pathnode *node = FacingClaimedNode(actor, true))
        AIOrient_SetAngles(&orient, 0.0f, node->angles);
}

void FaceMotion(Actor *actor, AIOrient &orient)
{
    if (!Actor_HasPath(actor) || actor->moveMode != 1)
        return;
    const ActorPath &path = actor->path;
    // When the lookahead point is close and behind the view, the current angles are held instead
    // of swinging the actor round.
    if (actor->movemode != AI_MOVEMODE_STOP && !(path.flags & PATH_FLAG_NO_LOOKAHEAD) && path.lookaheadDist < 60.0f &&
        Math_DotVec2(actor->lookforward, path.lookaheadDir) < 0.0f)
    {
        KeepEntityAngles(actor, orient);
        return;
    }
    float v[3] = {0.0f, 0.0f, 0.0f};
    for (const float(&sample)[2] : actor->velocityRing)
    {
        v[0] += sample[0];
        v[1] += sample[1];
    }
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1]);
    // A zero sum has no direction, and the division by length below would fail.
    if (length == 0.0f)
    {
        KeepEntityAngles(actor, orient);
        return;
    }
    if (actor->movemode == AI_MOVEMODE_STOP)
    {
        float forward[3], right[3];
        Math_YawToVectors(orient.bodyYaw, forward, right);
        // A cosine of 0.9 is about 26 degrees: in the stop mode, motion that close to the
        // requested body yaw causes no new turn.
        if ((v[0] * forward[0] + v[1] * forward[1]) / length >= 0.9f)
        {
            KeepEntityAngles(actor, orient);
            return;
        }
    }
    AIOrient_SetFromDirection(&orient, v);
}

// Faces the enemy while the path's course allows turning that way.
void FaceEnemyOrMotion(Actor *actor, AIOrient &orient, bool needSight)
{
    // An actor that has a path but no move direction is treated as standing.
    const bool moving = Actor_HasPath(actor) && (actor->moveDir[0] != 0.0f || actor->moveDir[1] != 0.0f);
    if (!moving)
    {
        if (needSight)
            FaceEnemy(actor, orient);
        else
            FaceMotion(actor, orient);
        return;
    }
    float dir[3];
    const bool toEnemy = EntHandle_Target(actor->sentient->enemy) && EnemyDirection(actor, dir);
    // When sight is needed, the enemy must also be within 350 units, height included. The sidestep
    // mode drops both conditions.
    if (toEnemy && (!needSight || (Actor_CanSeeEnemy(actor) &&
                                   dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2] <= 350.0f * 350.0f)))
    {
        float unit[2] = {dir[0], dir[1]};
        Math_NormalizeVec2(unit);
        // The path has the last word: if it does not allow facing that way, the actor faces its
        // motion instead.
        if (Path_TurnAllowed(&actor->path, unit))
        {
            AIOrient_SetFromDirection(&orient, dir);
            return;
        }
    }
    FaceMotion(actor, orient);
}
}  // namespace

// Only rewrites the angles of the request in force. Actor_TurnBody and Actor_TurnEyes do the
// limited turning toward them, and modes not listed leave the angles as they were.
void Actor_UpdateOrient(Actor *actor)
{
    AIOrient &orient = EffectiveOrientForWrite(actor);
    switch (orient.mode)
    {
    case AI_ORIENT_ENEMY:
        FaceEnemy(actor, orient);
        break;
    case AI_ORIENT_MOTION:
        FaceMotion(actor, orient);
        break;
    case AI_ORIENT_ENEMY_OR_MOTION:
        FaceEnemyOrMotion(actor, orient, true);
        break;
    case AI_ORIENT_ENEMY_OR_MOTION_SIDESTEP:
        FaceEnemyOrMotion(actor, orient, false);
        break;
    case AI_ORIENT_GOAL:
        // Unlike the fallback in FaceEnemy, this does not require the actor to have reached the
        // node.
        if (const pathnode *node = FacingClaimedNode(actor, false))
            AIOrient_SetAngles(&orient, 0.0f, node->angles);
        break;
    default:
        break;
    }
}

void Actor_BeginBodyBlendOut(Actor *actor, int duration)
{
    FadeState &fade = actor->bodyBlend;
    if (!fade.active)
        return;
    if (fade.duration != 0 && fade.duration != duration)
        fade.startTime = level.time - static_cast<int>(FadeState_GetFraction(&fade, level.time) * duration);
    else
        fade.startTime = level.time;
    // The negative sign marks a fade-out, so the argument must be positive. A blend fully in at
    // time 1000 and given 200 has weight 0.5 at 1100.
    fade.duration = -duration;
}
