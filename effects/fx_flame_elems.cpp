// Flame elements: stream chunks and drips, how they are born and how they
// move from one time to the next.
#include "effects/fx_local.h"

#include "universal/com_math.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
// Births chunks and drips from per-side pools and steps them through time. A birth takes its
// record under the lock of its kind plus the side, so client and server pools never wait on each
// other. Flame_StepClock gates each move: it advances the element's clock and hands back the life
// fraction and the step length. Moves for collision leave the result in nextOrigin and queue the
// element, while Flame_AdvanceChunk writes origin directly. Flame_RunChunkEvents then turns a
// chunk's age into new fire, drips and smoke.
constexpr int LOCK_CHUNKS = CRITSECT_FLAME + 3;
constexpr int LOCK_DRIPS = CRITSECT_FLAME + 5;

float Var(const FlameTable *table, int index) { return table->flameVars[index]; }
int Ms(float seconds) { return Math_TruncateToInt(seconds * 1000.0f); }

float Length(const float *v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The caller must hold the pool's lock, since the head is read and the record relinked in two
// steps. An empty pool gives null, and both spawners pass that on as "nothing born".
FlameElement *TakeRecord(FlamePool &pool)
{
    FlameElement *e = pool.freeHead;
    if (e)
        FlamePool_Move(e, &pool.freeHead, &pool.activeHead);
    return e;
}

// A null or full list drops the element from the collision pass without a sign; its nextOrigin has
// been computed by then all the same.
void Queue(FlameCollisionList *list, FlameElement *e)
{
    if (list && list->count < FLAME_COLLISION_LIST_MAX)
        list->elements[list->count++] = e;
}

}  // namespace

// Drag is applied before gravity, so the fall gained in this step is not damped until the next
// one. The result goes to nextOrigin and origin stays put, which leaves both ends of the path
// available to whoever handles the queued element.
void Flame_MoveBody(FlameElement *e, float dt, float f, float drag, float gravityStart, float gravityEnd)
{
    e->rotation += e->rotationSpeed * dt;
    float k = 1.0f - static_cast<float>(drag * dt);
    // A long step could otherwise turn the velocity round: drag 3 with dt 0.5 gives 1 - 1.5 =
    // -0.5, which is held at 0, a full stop.
    if (k < 0.0f)
        k = 0.0f;
    for (float &v : e->velocity)
        v *= k;
    // f blends the two gravities linearly over the life: from 10 to 30 at f = 0.25 gives 15.
    e->gravity = gravityStart + f * (gravityEnd - gravityStart);
    e->velocity[2] -= e->gravity * dt;
    for (int i = 0; i < 3; i++)
        e->nextOrigin[i] = e->origin[i] + e->velocity[i] * dt;
}

// Callers may use f and dt only when this returns true. With a time of 1500, a birth at 1000, an
// invLifetime of 1/2000 and t = 1600, f is 0.3 and dt is 0.1 seconds.
bool Flame_StepClock(FlameElement *e, int t, float *f, float *dt)
{
    // An element already at or past t is left untouched, so a second call for the same time moves
    // nothing.
    if (e->time >= t)
        return false;
    *f = static_cast<float>(t - e->birthTime) * e->invLifetime;
    const int previous = e->time;
    // The clock is written before the end-of-life test, so an expired element still carries the
    // time at which it was found expired.
    e->time = t;
    if (*f >= 1.0f)
        return false;
    *dt = static_cast<float>(t - previous) * 0.001f;
    return true;
}

// Backdates the birth so that the new element starts partway through its life, at the chunk's own
// life fraction or at minLifeFrac if that is larger. For a 2 second life, a chunk at 0.25 and a
// minimum of 0.5, birth is t - 1000 and death t + 1000.
float Flame_StartLifeFromChunk(FlameElement *e, const FlameElement &chunk, int t, float lifeSeconds, float minLifeFrac)
{
    const int span = chunk.deathTime - chunk.birthTime;
    const float c = span != 0 ? static_cast<float>(chunk.time - chunk.birthTime) / static_cast<float>(span) : 0.0f;
    const float p = c > minLifeFrac ? c : minLifeFrac;
    e->birthTime = t - Math_TruncateToInt(lifeSeconds * p * 1000.0f);
    e->deathTime = e->birthTime + Ms(lifeSeconds);
    e->invLifetime = Flame_InverseSpan(e->birthTime, e->deathTime);
    e->time = t;
    return p;
}

// The new chunk has no stream yet; the caller must set it, because Flame_MoveChunk and
// Flame_RunChunkEvents skip a chunk without one. Null means that the pool was empty.
FlameChunk *Flame_SpawnChunk(int side, const FlameChunkSpawn *spawn, FlameElement **chunkList, const float *addVelocity,
                             const FlameTable *table)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_CHUNKS + side);
    FlameElement *e = TakeRecord(s.chunkPool);
    Sys_ReleaseLock(LOCK_CHUNKS + side);
    if (!e)
        return nullptr;
    // The cast relies on the element being the first member of the chunk, and on pool records
    // being large enough for a whole chunk.
    auto *chunk = reinterpret_cast<FlameChunk *>(e);
    e->flags = FLAME_KIND_CHUNK | (flameNextChunkSerial++ << 4);
    e->birthTime = e->time = spawn->time;
    e->deathTime = spawn->time + spawn->duration;
    e->invLifetime = Flame_InverseSpan(e->birthTime, e->deathTime);
    e->size = spawn->startSize;
    e->sizeRate = spawn->sizeRate;
    Math_CopyVec3(spawn->origin, e->origin);
    float forward[3];
    float right[3];
    float up[3];
    Math_AnglesToVectors(spawn->angles, forward, right, up);
    for (int i = 0; i < 3; i++)
        e->velocity[i] = forward[i] * spawn->speed + (addVelocity ? addVelocity[i] : 0.0f);
    e->invStartSpeed = Flame_SafeRatio(1.0f, spawn->speed);
    e->gravity = spawn->gravityStart;
    e->rotation = Flame_RandomSigned() * Var(table, FV_CHUNK_ROTATION_RANGE);
    e->rotationSpeed = 0.0f;
    chunk->fireInterval = Ms(Var(table, FV_CHUNK_SPAWN_FIRE_INTERVAL_START));
    // Shifting back by a random part of one interval spreads the first fires of neighbouring
    // chunks. With a base of 1200, an interval of 100 and a random 0.4, fireTime is 1160 and the
    // first fire is due at 1260.
    chunk->fireTime = Ms(Var(table, FV_CHUNK_SPAWN_FIRE_MIN_LIFE_FRAC)) + spawn->time -
                      static_cast<int>(Flame_Random() * static_cast<float>(chunk->fireInterval));
    chunk->dripAge = chunk->smokeAge = 0;
    // Without a list the chunk is active in the pool but linked to no stream.
    if (chunkList)
        FlameList_PushFront(e, chunkList);
    return chunk;
}

void Flame_MoveChunk(FlameChunk *chunk, int t, FlameCollisionList *list)
{
    FlameElement *e = &chunk->e;
    float f = 0.0f, dt = 0.0f;
    if (!e->stream || !e->stream->flameTable || !Flame_StepClock(e, t, &f, &dt))
        return;
    const FlameTable *table = e->stream->flameTable;
    const float a = Var(table, FV_CHUNK_SIZE_AGE_SCALE);
    const float sc = Var(table, FV_CHUNK_SIZE_SPEED_SCALE);
    // Growth depends on age and on speed, each factor centred on 1. With an age scale of 0.5 the
    // first factor runs from 0.5 at birth to 1.5 at the end; the second rises in the same way as
    // the chunk slows from its start speed. This must come before Flame_MoveBody, which changes
    // the velocity being measured.
    e->size += (1.0f - a + 2.0f * a * f) * (1.0f - sc + 2.0f * sc * (1.0f - Length(e->velocity) * e->invStartSpeed)) *
               e->sizeRate * dt;
    Flame_MoveBody(e, dt, f, Var(table, FV_CHUNK_DECEL), Var(table, FV_CHUNK_GRAVITY_START),
                   Var(table, FV_CHUNK_GRAVITY_END));
    Queue(list, e);
}

// Catches a freshly spawned chunk up to the present in a straight line, with no drag, gravity or
// collision. It needs no stream or table, unlike Flame_MoveChunk.
void Flame_AdvanceChunk(FlameChunk *chunk, int t)
{
    FlameElement *e = &chunk->e;
    float f = 0.0f, dt = 0.0f;
    if (!Flame_StepClock(e, t, &f, &dt))
        return;
    e->rotation += e->rotationSpeed * dt;
    e->size += e->sizeRate * dt;
    for (int i = 0; i < 3; i++)
        e->origin[i] = e->nextOrigin[i] = e->origin[i] + e->velocity[i] * dt;
}

void Flame_RunChunkEvents(int side, int t, FlameChunk *chunk)
{
    FlameElement *e = &chunk->e;
    if (!e->stream || !e->stream->flameTable)
        return;
    const FlameTable *table = e->stream->flameTable;
    const int age = e->time - e->birthTime;
    // An interval of 0 ends fire for this chunk for good, as nothing outside this block sets it
    // again after birth.
    if (chunk->fireInterval != 0 && t >= chunk->fireTime + chunk->fireInterval)
    {
        const int a0 = Ms(Var(table, FV_CHUNK_FIRE_MIN_LIFE_FRAC_START));
        const int a1 = Ms(Var(table, FV_CHUNK_FIRE_MIN_LIFE_FRAC_END));
        const float most = Var(table, FV_CHUNK_FIRE_MIN_LIFE_FRAC);
        // The least life fraction given to the fire falls from its full value at a0 to 0 at a1.
        // With a0 = 200, a1 = 600 and a full value of 0.5, an age of 300 gives 0.75 * 0.5 = 0.375.
        float minLife = most;
        if (age < a0)
            minLife = most;
        else if (age > a1)
            minLife = 0.0f;
        else
            minLife = a1 != a0 ? (1.0f - static_cast<float>(age - a0) / static_cast<float>(a1 - a0)) * most : 0.0f;
        // Fire elements exist only on the client side (none for the server).
        Flame_SpawnFire(side, chunk, t, minLife);
        // The old interval is added before a new one is drawn below, so fireTime stays on the
        // schedule and does not drift to the time of the call.
        chunk->fireTime += chunk->fireInterval;
        const int span = e->deathTime - e->birthTime;
        const float lifeFrac = span != 0 ? static_cast<float>(age) / static_cast<float>(span) : 0.0f;
        const float start = Var(table, FV_CHUNK_SPAWN_FIRE_INTERVAL_START);
        const float end = Var(table, FV_CHUNK_SPAWN_FIRE_INTERVAL_END);
        chunk->fireInterval = Math_TruncateToInt(Flame_Random() * (start + lifeFrac * (end - start)) * 1000.0f);
    }
    // One drip per chunk at most: the age is cleared after the attempt, even if no record was
    // free. Zero means that the chunk was never picked to drip.
    if (chunk->dripAge != 0 && chunk->dripAge < age)
    {
        Flame_SpawnDrip(side, chunk, t, 0.0f);
        chunk->dripAge = 0;
    }
    if (side == FLAME_SIDE_CLIENT && chunk->smokeAge != 0 && chunk->smokeAge < age)
    {
        Flame_SpawnSmoke(chunk, t);
        chunk->smokeAge = 0;
    }
}

FlameDrip *Flame_SpawnDrip(int side, FlameChunk *chunk, int t, float minLifeFrac)
{
    FlameStream *stream = chunk ? chunk->e.stream : nullptr;
    if (!stream || !stream->flameTable)
        return nullptr;
    const FlameTable *table = stream->flameTable;
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_DRIPS + side);
    FlameElement *e = TakeRecord(s.dripPool);
    Sys_ReleaseLock(LOCK_DRIPS + side);
    if (!e)
        return nullptr;
    auto *drip = reinterpret_cast<FlameDrip *>(e);
    const FlameElement &c = chunk->e;
    e->flags = FLAME_KIND_DRIP;
    e->stream = stream;
    const float life = Var(table, FV_DRIPS_LIFE) + Flame_Random() * Var(table, FV_DRIPS_LIFE_RAND);
    Flame_StartLifeFromChunk(e, c, t, life, minLifeFrac);
    e->size = c.size * Var(table, FV_DRIPS_START_SIZE_SCALE);
    e->sizeRate = 1.0f;
    Math_CopyVec3(c.origin, e->origin);
    const float r = Var(table, FV_DRIPS_SPEED_SCALE_RAND);
    // The share of the chunk's velocity lies between scale * (1 - r) and scale: a scale of 0.8 and
    // r = 0.25 give 0.6 to 0.8.
    const float w = Var(table, FV_DRIPS_SPEED_SCALE) * (1.0f - r + r * Flame_Random());
    for (int i = 0; i < 3; i++)
        e->velocity[i] = c.velocity[i] * w;
    const float sideways = Flame_RandomSigned() * Var(table, FV_DRIPS_VELOCITY_ADD_SIDEWAYS);
    const float vx = e->velocity[0];
    const float vy = e->velocity[1];
    e->velocity[0] += sideways * vy;
    e->velocity[1] += sideways * vx;
    e->velocity[2] += Var(table, FV_DRIPS_VELOCITY_ADD_Z) + Flame_Random() * Var(table, FV_DRIPS_VELOCITY_ADD_Z_RAND);
    e->invStartSpeed = Flame_SafeRatio(c.invStartSpeed, Var(table, FV_DRIPS_SPEED_SCALE));
    e->gravity = Var(table, FV_DRIPS_GRAVITY);
    e->rotation = c.rotation;
    e->rotationSpeed = Flame_RandomSigned() * Var(table, FV_DRIPS_MAX_ROT_VEL);
    drip->owner = stream->owner;
    // The owner is cast to FlameOwner here, so a client stream's owner must really be one, or
    // null. Server drips join no owner list.
    if (side == FLAME_SIDE_CLIENT && drip->owner)
        FlameList_PushFront(e, &static_cast<FlameOwner *>(drip->owner)->drips);
    return drip;
}

// Grows linearly, unlike a chunk, then shares the same drag, gravity and collision path through
// Flame_MoveBody and Queue.
void Flame_MoveDrip(FlameDrip *drip, int t, FlameCollisionList *list)
{
    FlameElement *e = &drip->e;
    float f = 0.0f, dt = 0.0f;
    if (!e->stream || !e->stream->flameTable || !Flame_StepClock(e, t, &f, &dt))
        return;
    const FlameTable *table = e->stream->flameTable;
    e->size += e->sizeRate * dt;
    Flame_MoveBody(e, dt, f, Var(table, FV_DRIPS_FRICTION), Var(table, FV_DRIPS_GRAVITY),
                   Var(table, FV_DRIPS_GRAVITY_END));
    Queue(list, e);
}
