// What an actor sees: its eye, the sight tests against points, entities and
// sentients (field of view, sight range, fog and foliage), and the update of
// every frame that spends at most one sight trace.
#include "ai/ai_local.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "animation/animation.h"
#include "collision/collision.h"
#include "game/game.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

namespace
{
constexpr float EYE_HEIGHT_FALLBACK = 64.0f;
constexpr float EYE_CLAMP_MARGIN = 32.0f;
constexpr float EYE_CLAMPED_HEIGHT = 56.0f;
constexpr int SIGHT_STALENESS_MS = 100;
constexpr int ENEMY_SIGHT_CACHE_MS = 250;
constexpr float NO_FOG_DIST_SQ = 3.4e38f;

// --- The game's services -------------------------------------------------------------

bool GameSightTrace(const float *start, const float *end, int pass1, int pass2, int contentMask)
{
    int hint = 0;
    return SV_SightTracePoint(&hint, start, end, pass1, pass2, contentMask, 0, 0) == 0;
}

// True means the line hit something, the reverse of GameSightTrace, where true means a free line.
// A hit of a type other than 1 reports ENTITYNUM_NONE.
bool GameLineTrace(const float *start, const float *end, int pass, int contentMask, int *hitEntityNum)
{
    static const float zero[3] = {0.0f, 0.0f, 0.0f};
    TraceResult trace{};
    G_TraceBox(&trace, start, zero, zero, end, pass, contentMask, 0, 0);
    *hitEntityNum = trace.hitType == 1 ? trace.hitId : ENTITYNUM_NONE;
    return trace.fraction < 1.0f;
}

// Row 3 of the world matrix is the origin and row 0 the forward axis. When the bone is missing,
// origin and forward stay untouched, so callers need a fallback.
bool GameTagOrientation(gentity *ent, uint32_t tagName, float *origin, float *forward)
{
    const BoneMatrix *bone = G_EntityTagMatrix(ent, tagName);
    if (!bone)
        return false;
    float axisAndOrigin[4][3];
    G_BoneMatrixToWorld(ent, bone, axisAndOrigin);
    Math_CopyVec3(axisAndOrigin[3], origin);
    if (forward)
        Math_CopyVec3(axisAndOrigin[0], forward);
    return true;
}

gentity *GameMeleeTrace(gentity *ent, const float (*axis)[3], const float *start, WeaponDef *weapon, float range,
                        float width, float height, int time)
{
    WeaponFireParams params{};
    Math_CopyVec3(axis[0], params.forward);
    Math_CopyVec3(axis[1], params.right);
    Math_CopyVec3(axis[2], params.up);
    Math_CopyVec3(start, params.muzzle);
    Math_CopyVec3(axis[0], params.gunForward);
    params.weaponDef = weapon;
    return G_MeleeWithAntilag(ent, &params, range, width, height, time);
}

uint32_t GameStartThread(gentity *ent, int function)
{
    return Scr_StartEntityThread(0, ent->s.number, SCRIPT_CLASS_ENTITY, function, 0, 0);
}

bool GameThreadAlive(uint32_t thread) { return Scr_IsLiveThread(thread, 0); }

void GameReleaseThread(uint32_t thread) { Scr_ReleaseThreadHandle(thread, 0); }

void GameNotify(gentity *ent, const char *name, gentity *originator, const float *point)
{
    // Script arguments go along only with a point: the vector, then the originator or undefined,
    // which keeps the count at 2. Without a point the originator is ignored.
    int argCount = 0;
    if (point)
    {
        Scr_PushVector(point, 0);
        if (originator)
            Scr_PushEntity(originator->s.number, SCRIPT_CLASS_ENTITY, 0, 0);
        else
            Scr_PushUndefined(0);
        argCount = 2;
    }
    const ScriptString text = Scr_InternString(name, 0, 0);
    Scr_NotifyEntity(0, ent->s.number, SCRIPT_CLASS_ENTITY, text, argCount);
    Scr_StringRelease(0, text);
}

void GameRewindTime() { Scr_RewindTime(0); }
void GameRunWaitingThreads() { Scr_RunWaitingThreads(0); }
void GameRunFrame() { Scr_RunFrame(0); }
bool GameProcessAnimNotify(gentity *ent) { return G_AdvanceEntityAnimation(ent, 1) != 0; }

// The entries are matched to the fields of AISenseServices by position, so a new or moved field
// needs the same change here.
const AISenseServices s_gameSenses = {
    GameSightTrace,    GameLineTrace, GameTagOrientation, GameMeleeTrace,        GameStartThread, GameThreadAlive,
    GameReleaseThread, GameNotify,    GameRewindTime,     GameRunWaitingThreads, GameRunFrame,    GameProcessAnimNotify,
};

// --- Helpers -------------------------------------------------------------------------

float FogDistSq() { return level.fogOpaqueDistSq > 0.0f ? level.fogOpaqueDistSq : NO_FOG_DIST_SQ; }

int EntityNumber(const gentity *ent) { return ent ? ent->s.number : ENTITYNUM_NONE; }

// A limit of 0 means unlimited and switches off the fog test too. Otherwise the squared distance
// must pass both.
bool WithinRange(float distSq, float maxDistSq)
{
    return maxDistSq == 0.0f || (distSq <= maxDistSq && distSq <= FogDistSq());
}

// Compares squares to avoid a square root; forward must have unit length. With delta (3, 4, 0) and
// forward (1, 0, 0) dot is 3: a cosine of 0.5 passes as 9 >= 6.25, one of 0.8 fails as 9 < 16. The
// sign of dot is tested apart because squaring would let targets behind the viewer through.
bool InFieldOfView(const float *delta, const float *forward, float fovCosine)
{
    if (fovCosine == 0.0f)
        return true;
    const float dot = delta[0] * forward[0] + delta[1] * forward[1] + delta[2] * forward[2];
    return dot >= 0.0f && dot * dot >= Math_LengthSquaredVec3(delta) * fovCosine * fovCosine;
}

void BoundsCentre(const gentity *ent, float *out)
{
    for (int i = 0; i < 3; i++)
        out[i] = 0.5f * (ent->r.absmin[i] + ent->r.absmax[i]);
}

bool IsEnemyOrFavourite(const Actor *actor, const gentity *ent)
{
    return ent && (EntHandle_Target(actor->sentient->enemy) == ent || EntHandle_Target(actor->favoriteenemy) == ent);
}

void Record(Actor *actor, gentity *ent, Sentient *seen, bool visible)
{
    SentientInfo *info = Actor_SentientInfo(actor, seen);
    if (!info)
        return;
    // Read before AI_SetTimedFlag overwrites it, so the notify below goes out when the sentient
    // comes into view, not on every sighting.
    const bool wasVisible = info->visible != 0;
    AI_SetTimedFlag(info, visible);
    // A miss stops here: the check time is stamped, but the last visible time and the last known
    // data stay from earlier.
    if (!visible)
        return;
    if (!wasVisible)
    {
        if (Dvar_GetBool(g_aiEventDump))
            Com_PrintToChannel(CON_CHANNEL_AI, "%d ^3 visible^7:  entity^5 %d ^7at time^5 %d\n",
                               EntityNumber(actor->ent), EntityNumber(ent), level.time);
        if (EntHandle_Target(actor->sentient->enemy) == ent)
            g_aiSenses.notify(actor->ent, "enemy_visible", nullptr, nullptr);
    }
    info->unattackableUntil = 0;
    Actor_MarkSentientKnown(actor, seen);
}

// The other actor sees this one when this one sees it: it is credited
// without a trace of its own.
void CreditMutualSighting(Actor *actor, Actor *other, const float *target, const float *eye)
{
    // The range is the shorter of the other actor's sight distance and this actor's
    // maxvisibledist. With a squared limit of 1000000 and a maxvisibledist of 500, 250000 is used.
    const float maxVisible = actor->sentient->maxvisibledist;
    float limit = other->maxsightdistsqrd;
    if (maxVisible * maxVisible < limit)
        limit = maxVisible * maxVisible;
    float toEye[3];
    Math_SubtractVec3(eye, target, toEye);
    // The line between the two eyes was just found clear. Range and view are still the other
    // actor's own, so a sighting can be one-sided, and a failed test is recorded as a miss.
    const bool sees = WithinRange(Math_LengthSquaredVec3(toEye), limit) &&
                      (other->fovcosine == 0.0f || InFieldOfView(toEye, other->eyeForward, other->fovcosine));
    if (other->sentient)
        Record(other, actor->ent, actor->sentient, sees);
}

struct SightCandidate
{
    Sentient *sentient;
    float priority;
};

// Approximates 1 / sqrt(value) for a positive value: the bit pattern gives a first guess and one
// Newton step refines it. For 4 it yields about 0.499, close enough for ranking candidates. memcpy
// moves the bits without breaking the aliasing rules.
float FastInverseSqrt(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    bits = 0x5F3759DF - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof(y));
    return y * (1.5f - 0.5f * value * y * y);
}
}  // namespace

AISenseServices g_aiSenses = s_gameSenses;

void AI_UseGameSenseServices() { g_aiSenses = s_gameSenses; }

SentientInfo *Actor_SentientInfo(Actor *actor, const Sentient *sentient)
{
    const int index = Sentient_IndexOf(sentient);
    if (index < 0 || index >= MAX_SENTIENTS)
        return nullptr;
    return &actor->sentientInfo[index];
}

// --- Eyes ------------------------------------------------------------------------------

void Actor_UpdateEyeInformation(Actor *actor)
{
    // The eye is worked out once per level.time. A later call in the same frame gets the stored
    // values, even if the entity has moved since. The stamp is set before the tag is looked up, so
    // the fallback is kept for the frame as well.
    if (actor->eyeUpdateTime == level.time)
        return;
    actor->eyeUpdateTime = level.time;
    gentity *ent = actor->ent;
    float forward[3];
    if (ent && g_aiSenses.tagOrientation(ent, scr_const.tag_eye, actor->eyePosition, forward))
    {
        // The view direction is levelled and scaled back to unit length, which InFieldOfView
        // relies on: (0.6, 0, 0.8) becomes (1, 0, 0). A tag pointing straight up or down leaves a
        // zero vector and skips the division.
        forward[2] = 0.0f;
        const float length = std::sqrt(forward[0] * forward[0] + forward[1] * forward[1]);
        if (length > 0.0f)
        {
            forward[0] /= length;
            forward[1] /= length;
        }
        Math_CopyVec3(forward, actor->eyeForward);
        return;
    }
    if (ent && ent->model)
        Com_PrintToChannel(CON_CHANNEL_AI, "Actor_UpdateEyeInformation: Actor dobj doesn't have TAG_EYE.(%s)\n",
                           Scr_StringText(G_ModelNameForIndex(ent->model), 0));
    if (ent)
        Math_CopyVec3(ent->r.currentOrigin, actor->eyePosition);
    actor->eyePosition[2] += EYE_HEIGHT_FALLBACK;
    Math_CopyVec3(actor->lookforward, actor->eyeForward);
}

void Actor_GetEyePosition(Actor *actor, float *out)
{
    Actor_UpdateEyeInformation(actor);
    Math_CopyVec3(actor->eyePosition, out);
}

void Actor_GetEyeDirection(Actor *actor, float *out)
{
    Actor_UpdateEyeInformation(actor);
    Math_CopyVec3(actor->eyeForward, out);
}

void Sentient_GetEyePosition(const Sentient *sentient, float *out)
{
    const gentity *ent = sentient->ent;
    // An actor goes through its cached eye, a player through its player state. Anything else gets
    // the plain origin with no eye height added.
    if (ent && ent->actor)
        Actor_GetEyePosition(ent->actor, out);
    else if (ent && ent->client)
        G_PlayerEyePosition(&ent->client->ps, out);
    else
        Sentient_GetOrigin(sentient, out);
}

int Actor_GetFlashTag(Actor *actor, float *position, float *forward)
{
    // Stamped only on success, unlike the eye: a missing tag is looked up again at the next call,
    // and position is left untouched.
    if (actor->flashTagTime != level.time)
    {
        if (!actor->ent ||
            !g_aiSenses.tagOrientation(actor->ent, scr_const.tag_flash, actor->flashTagPos, actor->flashTagForward))
            return 0;
        actor->flashTagTime = level.time;
    }
    Math_CopyVec3(actor->flashTagPos, position);
    if (forward)
        Math_CopyVec3(actor->flashTagForward, forward);
    return 1;
}

void Actor_GetClampedEyePosition(Actor *actor, float *out)
{
    Actor_UpdateEyeInformation(actor);
    const gentity *ent = actor->ent;
    for (int i = 0; i < 3; i++)
    {
        // One axis out of bounds is enough to discard the whole eye position. With absmax at 72,
        // an eye at height 110 exceeds 104, and the origin raised by 56 is given instead.
        if (actor->eyePosition[i] < ent->r.absmin[i] - EYE_CLAMP_MARGIN ||
            actor->eyePosition[i] > ent->r.absmax[i] + EYE_CLAMP_MARGIN)
        {
            Math_CopyVec3(ent->r.currentOrigin, out);
            out[2] += EYE_CLAMPED_HEIGHT;
            return;
        }
    }
    Math_CopyVec3(actor->eyePosition, out);
}

// --- Sight tests -----------------------------------------------------------------------

int Actor_SightTrace(Actor *actor, const float *from, const float *to, int ignoreEntityNum)
{
    // Counted once per call, even when two traces follow. Actor_UpdateSight compares this counter
    // to learn whether its one trace is spent.
    actor->sightTraceCount++;
    const float seeThrough = Dvar_GetFloat(ai_foliageSeeThroughDist);
    const int self = EntityNumber(actor->ent);
    float delta[3];
    Math_SubtractVec3(to, from, delta);
    if (!actor->ignoreclosefoliage)
    {
        // A target nearer than the see-through distance is tested with the plain mask, one at or
        // beyond it with the foliage mask over the whole line.
        const int mask =
            Math_LengthSquaredVec3(delta) < seeThrough * seeThrough ? AI_SIGHT_MASK : AI_SIGHT_MASK_FOLIAGE;
        return g_aiSenses.sightTrace(from, to, self, ignoreEntityNum, mask) ? 1 : 0;
    }
    float length = std::sqrt(Math_LengthSquaredVec3(delta));
    const float scale = length > 0.0f ? 1.0f / length : 1.0f;
    float mid[3];
    // Splits the line at the see-through distance. With 100 and a target 500 away, the first 100
    // units use the plain mask and the other 400 the foliage mask. The far part is traced first,
    // and a block there saves the second trace.
    for (int i = 0; i < 3; i++)
        mid[i] = from[i] + delta[i] * scale * seeThrough;
    if (!g_aiSenses.sightTrace(mid, to, self, ignoreEntityNum, AI_SIGHT_MASK_FOLIAGE))
        return 0;
    return g_aiSenses.sightTrace(from, mid, self, ignoreEntityNum, AI_SIGHT_MASK) ? 1 : 0;
}

int Actor_CanSeePointEx(Actor *actor, const float *point, float fovCosine, float maxDistSq, int ignoreEntityNum)
{
    Actor_UpdateEyeInformation(actor);
    float delta[3];
    Math_SubtractVec3(point, actor->eyePosition, delta);
    if (!WithinRange(Math_LengthSquaredVec3(delta), maxDistSq))
        return 0;
    if (!InFieldOfView(delta, actor->eyeForward, fovCosine))
        return 0;
    return Actor_SightTrace(actor, actor->eyePosition, point, ignoreEntityNum);
}

int Actor_CanSeePoint(Actor *actor, const float *point, int ignoreEntityNum)
{
    return Actor_CanSeePointEx(actor, point, actor->fovcosine, actor->maxsightdistsqrd, ignoreEntityNum);
}

int Actor_CanSeePointNoIgnore(Actor *actor, const float *point)
{
    return Actor_CanSeePoint(actor, point, ENTITYNUM_NONE);
}

int Actor_CanSeeEntity(Actor *actor, gentity *ent, float fovCosine, float maxDistSq)
{
    Sentient *seen = ent->sentient;
    if (!seen)
    {
        float target[3];
        if (!g_aiSenses.tagOrientation(ent, scr_const.tag_eye, target, nullptr))
            BoundsCentre(ent, target);
        return Actor_CanSeePointEx(actor, target, fovCosine, maxDistSq, EntityNumber(ent));
    }
    float target[3];
    Sentient_GetEyePosition(seen, target);
    Actor_UpdateEyeInformation(actor);
    float eye[3];
    Math_CopyVec3(actor->eyePosition, eye);
    // The current enemy and the favourite are seen in any direction, as a cosine of 0 switches the
    // view test off. The recording rule below still goes by the cosine passed in.
    const float fov = IsEnemyOrFavourite(actor, ent) ? 0.0f : fovCosine;
    float limit = maxDistSq;
    const float visibleSq = seen->maxvisibledist * seen->maxvisibledist;
    if (visibleSq < limit)
        limit = visibleSq;
    float delta[3];
    Math_SubtractVec3(target, eye, delta);
    const bool visible = WithinRange(Math_LengthSquaredVec3(delta), limit) &&
                         InFieldOfView(delta, actor->eyeForward, fov) &&
                         Actor_SightTrace(actor, eye, target, EntityNumber(ent));
    // Only a test at least as strict as the actor's own (for a sighting) or
    // as lenient (for a miss) tells the actor something it keeps.
    if ((visible && fovCosine >= actor->fovcosine && limit <= actor->maxsightdistsqrd) ||
        (!visible && fovCosine <= actor->fovcosine && limit >= actor->maxsightdistsqrd))
        Record(actor, ent, seen, visible);
    if (!visible)
        return 0;
    if (ent->actor && ent->actor != actor)
        CreditMutualSighting(actor, ent->actor, target, eye);
    return 1;
}

int Actor_CanSeeEntityDefault(Actor *actor, gentity *ent)
{
    return Actor_CanSeeEntity(actor, ent, actor->fovcosine, actor->maxsightdistsqrd);
}

int Actor_CanSeeSentientCached(Actor *actor, Sentient *sentient, int maxAge)
{
    const SentientInfo *info = Actor_SentientInfo(actor, sentient);
    // A check time of 0 means not yet checked. Misses are reused as well as sightings: with a
    // maxAge of 250, a result from 1000 serves through 1250.
    if (info && info->lastSightCheckTime && info->lastSightCheckTime + maxAge >= level.time)
        return info->visible;
    return Actor_CanSeeEntityDefault(actor, sentient->ent);
}

int Actor_CanSeeSentientWithin(Actor *actor, Sentient *sentient, int maxAge, float fovCosine, float maxDistSq)
{
    const SentientInfo *info = Actor_SentientInfo(actor, sentient);
    // Here a remembered miss does not count, unlike in Actor_CanSeeSentientCached; it leads to a
    // fresh test.
    if (info && info->lastSightCheckTime && info->lastSightCheckTime + maxAge >= level.time && info->visible &&
        fovCosine <= actor->fovcosine && maxDistSq <= actor->maxsightdistsqrd)
        return 1;
    return Actor_CanSeeEntity(actor, sentient->ent, fovCosine, maxDistSq);
}

int Actor_CanSeeEnemy(Actor *actor)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy)
        return 0;
    if (!enemy->sentient)
        return Actor_CanSeeEntityDefault(actor, enemy);
    return Actor_CanSeeSentientCached(actor, enemy->sentient, ENEMY_SIGHT_CACHE_MS);
}

namespace
{
bool EnemyNodeVisible(Actor *actor, const Sentient *enemy)
{
    const pathnode *from = actor->sentient->node;
    const pathnode *to = enemy->node;
    return from && to && Path_NodesVisible(from, to);
}

}  // namespace

void AI_SetTimedFlag(SentientInfo *info, bool visible)
{
    info->visible = visible ? 1 : 0;
    info->lastSightCheckTime = level.time;
    if (visible)
        info->lastVisibleTime = level.time;
}

// 0 stands for never, so it is not recent even early in a level, when level.time itself is small.
bool AI_IsRecentTime(int time) { return time && level.time - time < AI_RECENT_SIGHTING_MS; }

int Actor_EnemySeenRecently(Actor *actor, int useNodes)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy)
        return 0;
    if (!enemy->sentient)
        return Actor_CanSeeEntityDefault(actor, enemy);
    // Mutually visible nodes count as seen without a sighting. This flag switches the node test
    // on, whereas skipNodes in Actor_EnemyKnownRecently switches it off.
    if (useNodes && EnemyNodeVisible(actor, enemy->sentient))
        return 1;
    return AI_IsRecentTime(Actor_SentientInfo(actor, enemy->sentient)->lastVisibleTime) ? 1 : 0;
}

int Actor_EnemyKnownRecently(Actor *actor, int skipNodes)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy || !enemy->sentient)
        return 0;
    if (!skipNodes && EnemyNodeVisible(actor, enemy->sentient))
        return 1;
    return AI_IsRecentTime(Actor_SentientInfo(actor, enemy->sentient)->lastKnownTime) ? 1 : 0;
}

int Actor_CanSeePointsWithin(Actor *actor, const float *from, const float *to, float maxDistSq, int ignoreEntityNum)
{
    float delta[3];
    Math_SubtractVec3(to, from, delta);
    const float distSq = Math_LengthSquaredVec3(delta);
    // The view is not tested, and neither point has to be the actor's eye. A limit of 0 lifts the
    // fog limit too.
    if (maxDistSq != 0.0f && (distSq > maxDistSq || distSq > FogDistSq()))
        return 0;
    return Actor_SightTrace(actor, from, to, ignoreEntityNum);
}

int Actor_LineOfFireClear(Actor *actor, const float *from, const float *to)
{
    float delta[3];
    Math_SubtractVec3(to, from, delta);
    if (Math_LengthSquaredVec3(delta) > FogDistSq())
        return 0;
    int hit = ENTITYNUM_NONE;
    if (!g_aiSenses.lineTrace(from, to, EntityNumber(actor->ent), AI_WEAPON_LINE_MASK, &hit))
        return 1;
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (enemy && hit == enemy->s.number)
        return 1;
    // The bound keeps the lookup in g_entities to numbers below the world's. A sentient of another
    // aiteam may be hit; a teammate or an object without a sentient blocks the shot.
    if (hit >= 0 && hit < ENTITYNUM_WORLD)
    {
        const Sentient *other = g_entities[hit].sentient;
        if (other && other->aiteam != actor->sentient->aiteam)
            return 1;
    }
    return 0;
}

int Actor_WeaponCanSeeEnemy(Actor *actor)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    float from[3];
    if (!enemy || !Actor_GetFlashTag(actor, from, nullptr))
        return 0;
    float to[3];
    if (enemy->sentient)
        Sentient_GetEyePosition(enemy->sentient, to);
    else
        BoundsCentre(enemy, to);
    return Actor_LineOfFireClear(actor, from, to);
}

void Actor_MarkSentientKnown(Actor *actor, Sentient *sentient)
{
    SentientInfo *info = Actor_SentientInfo(actor, sentient);
    if (!info)
        return;
    info->lastKnownTime = level.time;
    Sentient_GetOrigin(sentient, info->lastKnownPos);
    info->lastKnownNode = sentient->cachedNode;
}

void Actor_UpdateLastEnemySightPos(Actor *actor)
{
    gentity *enemy = EntHandle_Target(actor->sentient->enemy);
    if (!enemy || !enemy->sentient)
        return;
    const SentientInfo *info = Actor_SentientInfo(actor, enemy->sentient);
    // Only a sighting made in this very frame counts, so the stored position is where the enemy's
    // eye was when last seen, not where it is now.
    if (!info->visible || info->lastVisibleTime != level.time)
        return;
    actor->lastenemysightposvalid = 1;
    Sentient_GetEyePosition(enemy->sentient, actor->lastenemysightpos);
}

void Actor_UpdateSight(Actor *actor)
{
    Sentient *self = actor->sentient;
    const gentity *owner = EntHandle_Target(self->script_owner);
    const float *origin = actor->ent->r.currentOrigin;
    SightCandidate candidates[MAX_SENTIENTS];
    int count = 0;
    const uint32_t mask = 1u << AI_OpposingTeam(self->aiteam);
    for (Sentient *other = Sentient_FirstInTeam(mask); other && count < MAX_SENTIENTS;
         other = Sentient_NextInTeam(other, mask))
    {
        if (!other->ent || other->ent == actor->ent || other->ent == owner)
            continue;
        float delta[3];
        Math_SubtractVec3(other->ent->r.currentOrigin, origin, delta);
        const float distSq = Math_LengthSquaredVec3(delta);
        // Sharing the exact origin would put 0 into FastInverseSqrt, which needs a positive value.
        if (distSq == 0.0f)
            continue;
        const SentientInfo *info = Actor_SentientInfo(actor, other);
        // Priority is age over distance. At time 5000 a last check at 4700 gives 5000 - 4700 - 100
        // = 200, and at a distance of 400 about 0.5. A sentient not yet checked has a check time
        // of 0 and so a high age, which moves it towards the front. A check within the last 100 ms
        // gives 0, not a negative age.
        const int age = std::max(0, level.time - info->lastSightCheckTime - SIGHT_STALENESS_MS);
        candidates[count++] = {other, FastInverseSqrt(distSq) * static_cast<float>(age)};
    }
    std::sort(candidates, candidates + count,
              [](const SightCandidate &a, const SightCandidate &b) { return a.priority > b.priority; });
    const int tracesBefore = actor->sightTraceCount;
    for (int i = 0; i < count; i++)
    {
        const SentientInfo *info = Actor_SentientInfo(actor, candidates[i].sentient);
        // Already settled in this frame, for example by CreditMutualSighting when the other
        // actor's turn came first.
        if (info->lastSightCheckTime != 0 && info->lastSightCheckTime >= level.time)
            continue;
        Actor_CanSeeEntity(actor, candidates[i].sentient->ent, actor->fovcosine, actor->maxsightdistsqrd);
        // Candidates rejected by range or view cost no trace, so the loop goes on to the next. The
        // first real trace ends it, whatever its result; those left over gain age and so priority
        // for later frames.
        if (actor->sightTraceCount != tracesBefore)
            break;
    }
}
