// Flame emitters: the firing state of one entity turned into a stream of
// chunks spread along the path its muzzle took since the last chunk.
#include "effects/fx_local.h"

#include "universal/com_math.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
// Turns an entity's firing state into a stream of chunks placed at fixed time steps along the
// muzzle's path. An entity map leads to a slot, the slot holds the current stream and the last
// spawn's position and time, and each update fills the gap from there to now.
// Flame_UpdateEmitterSlotWithOwner is the usual way in: it drops the stream when the firing state
// changes, runs the update, and records the state last. The stream lock of a side is held for the
// whole update, and the chunk lock is taken inside it, so code holding a chunk lock must not ask
// for this one.
constexpr int LOCK_STREAMS = CRITSECT_FLAME + 1;

float Var(const FlameTable *table, int index) { return table->flameVars[index]; }
int Ms(float seconds) { return Math_TruncateToInt(seconds * 1000.0f); }

int SideOf(const FlameEmitter *emitter) { return emitter->isServer ? FLAME_SIDE_SERVER : FLAME_SIDE_CLIENT; }

// Does not check whether the entity already has a slot, so callers look it up first; a second call
// would take another slot and repoint the map. Only inUse and entityNum are set, and the other
// fields are expected to be zero from the init or the last free.
FlameEmitter *AllocEmitter(int side, int entityNum)
{
    if (entityNum < 0 || entityNum >= FLAME_ENTITY_MAP_SIZE)
        return nullptr;
    FlameSide &s = *Flame_GetSide(side);
    for (int i = 0; i < FLAME_EMITTERS_PER_SIDE; i++)
    {
        FlameEmitter &emitter = s.emitters[i];
        if (emitter.inUse)
            continue;
        emitter.inUse = 1;
        emitter.entityNum = entityNum;
        // The map holds slot + 1 in a byte, which leaves 0 for "no emitter": slot 0 is stored as
        // 1. The number of slots per side must therefore stay at 255 or below.
        s.entityMap[entityNum] = static_cast<uint8_t>(i + 1);
        return &emitter;
    }
    return nullptr;
}

FlameEmitter *GetEmitter(int side, int entityNum)
{
    if (entityNum < 0 || entityNum >= FLAME_ENTITY_MAP_SIZE)
        return nullptr;
    FlameSide &s = *Flame_GetSide(side);
    const int slot = s.entityMap[entityNum];
    return slot ? &s.emitters[slot - 1] : nullptr;
}
}  // namespace

// Clearing both arrays together keeps the map from pointing at slots that are no longer in use.
// isServer is set after the clear because SideOf picks the pools and locks by it.
void Flame_InitEmitters()
{
    Flame_RegisterDvars();
    for (int side = 0; side < 2; side++)
    {
        FlameSide &s = *Flame_GetSide(side);
        std::memset(s.emitters, 0, sizeof(s.emitters));
        std::memset(s.entityMap, 0, sizeof(s.entityMap));
        for (FlameEmitter &emitter : s.emitters)
            emitter.isServer = side == FLAME_SIDE_SERVER ? 1 : 0;
    }
}

FlameEmitter *Flame_GetServerEmitter(int entityNum) { return GetEmitter(FLAME_SIDE_SERVER, entityNum); }
FlameEmitter *Flame_GetClientEmitter(int entityNum) { return GetEmitter(FLAME_SIDE_CLIENT, entityNum); }
FlameEmitter *Flame_AllocServerEmitter(int entityNum) { return AllocEmitter(FLAME_SIDE_SERVER, entityNum); }
FlameEmitter *Flame_AllocClientEmitter(int entityNum) { return AllocEmitter(FLAME_SIDE_CLIENT, entityNum); }

// A freed entity gives its slot back, so that slots do not run out over a
// long match; its stream dies out on its own.
void Flame_FreeEntityEmitter(int entityNum)
{
    FlameEmitter *emitter = GetEmitter(FLAME_SIDE_SERVER, entityNum);
    if (!emitter)
        return;
    Sys_AcquireLock(LOCK_STREAMS + FLAME_SIDE_SERVER);
    // The map entry goes first and the slot is then zeroed, which also clears inUse and makes it
    // available again.
    Flame_GetSide(FLAME_SIDE_SERVER)->entityMap[entityNum] = 0;
    std::memset(emitter, 0, sizeof(*emitter));
    // The clear wiped the side mark; without this line the next entity in the slot would spawn
    // from the client's pools.
    emitter->isServer = 1;
    Sys_ReleaseLock(LOCK_STREAMS + FLAME_SIDE_SERVER);
}

// Holds the stream lock from here to every exit, so each early return after the acquire has to
// release it. Without a table it returns before locking and leaves the emitter unchanged.
void Flame_UpdateEmitter(FlameEmitter *emitter, const FlameEmitterParams *input, int now, void *owner)
{
    const FlameTable *table = input->table;
    if (!table)
        return;
    const int side = SideOf(emitter);
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_STREAMS + side);

    // A change of firing state starts a new stream, so chunks of the two states never share a list
    // or table. A missing stream also leads here, which is how an emitter that met an empty pool
    // tries again on its next update.
    if (input->firing != emitter->lastFiring || !emitter->stream)
    {
        FlameElement *e = s.streamPool.freeHead;
        if (!e)
        {
            emitter->stream = nullptr;
            Sys_ReleaseLock(LOCK_STREAMS + side);
            return;
        }
        auto *fresh = reinterpret_cast<FlameStream *>(e);
        // Pool records are reused, so the old links are cleared before the record becomes active.
        // The null chunk list also marks the stream as new for the gap logic below.
        fresh->chunks = nullptr;
        fresh->owner = nullptr;
        fresh->flameTable = nullptr;
        FlamePool_Move(e, &s.streamPool.freeHead, &s.streamPool.activeHead);
        emitter->stream = fresh;
    }
    FlameStream *stream = emitter->stream;
    // The stream's element points to its own stream.
    stream->e.stream = stream;
    stream->e.flags &= ~FLAME_FLAG_KIND_MASK;
    stream->entityNum = emitter->entityNum;
    stream->flameTable = table;
    stream->owner = owner;
    stream->damage = input->damage;
    stream->damageDuration = input->damageDuration;
    stream->damageInterval = input->damageInterval;

    // The spawn loop and the rounding of the first time both need a step above zero.
    const int step = Flame_ChunkStep(table);
    const int duration = Ms(Var(table, FV_CHUNK_DURATION));

    float positionDelta[3] = {0.0f, 0.0f, 0.0f};
    float angleDelta[3] = {0.0f, 0.0f, 0.0f};
    bool stationary = false;
    int first = now;
    int span = 0;
    // A stream with chunks continues from the last spawn. One without them keeps first = now and
    // span = 0, so the loop runs once, at the current muzzle position, and never divides by span.
    if (stream->chunks)
    {
        for (int i = 0; i < 3; i++)
        {
            positionDelta[i] = input->origin[i] - emitter->lastOrigin[i];
            const float d = input->angles[i] - emitter->lastAngles[i];
            // Takes the short way round the circle. From 350 to 10 degrees d is -340, floor(-0.44)
            // is -1, and the delta becomes 20.
            angleDelta[i] = d - 360.0f * std::floor(d / 360.0f + 0.5f);
        }
        // Exact comparison is meant: any movement of the owner since the last spawn counts, and
        // then no chunk of this update is picked for smoke.
        stationary = input->ownerOrigin[0] == emitter->lastOwnerOrigin[0] &&
                     input->ownerOrigin[1] == emitter->lastOwnerOrigin[1] &&
                     input->ownerOrigin[2] == emitter->lastOwnerOrigin[2];
        first = emitter->lastSpawnTime + step;
        // Too early for another chunk, but the existing ones still have to move. The last position
        // and time stay as they are, so the path covered so far is kept for the next spawn.
        if (now < first)
        {
            Flame_RunPhysics(side);
            Sys_ReleaseLock(LOCK_STREAMS + side);
            return;
        }
        span = now - emitter->lastSpawnTime;
    }

    FlameChunkSpawn spawn{};
    bool lastSpawned = false;
    // Spawn times older than the window are skipped (a long gap spawns no
    // backlog); the first time kept is the first of the sequence inside it.
    if (now - first > FLAME_SPAWN_WINDOW_MS)
        first += (now - FLAME_SPAWN_WINDOW_MS - first + step - 1) / step * step;
    for (int t = first; t <= now; t += step)
    {
        spawn.time = t;
        spawn.duration = duration;
        if (t >= now)
        {
            Math_CopyVec3(input->origin, spawn.origin);
            Math_CopyVec3(input->angles, spawn.angles);
        }
        else
        {
            // The fraction of the way from the last spawn to now. With a last spawn at 1000, now
            // 1100 and a step of 40, the chunks at 1040 and 1080 lie at 0.4 and 0.8 of the path.
            const float f = 1.0f - static_cast<float>(now - t) / static_cast<float>(span);
            for (int i = 0; i < 3; i++)
            {
                spawn.origin[i] = emitter->lastOrigin[i] + f * positionDelta[i];
                spawn.angles[i] = emitter->lastAngles[i] + f * angleDelta[i];
            }
        }
        spawn.speed = Var(table, FV_CHUNK_SPEED);
        spawn.decel = Var(table, FV_CHUNK_DECEL);
        spawn.gravityStart = Var(table, FV_CHUNK_GRAVITY_START);
        spawn.gravityEnd = Var(table, FV_CHUNK_GRAVITY_END);
        spawn.maxSize = Var(table, FV_CHUNK_MAX_SIZE);
        // Maps a wave value of -1 to 0 and of 1 to 1. The random share only shrinks the size: with
        // w = 1, a share of 0.2 and a start size of 10, the chunk starts at 8.
        const float w = 0.5f * Flame_SizeWave(Var(table, FV_SIZE_RAND_SIN_WAVE), Var(table, FV_SIZE_RAND_COS_WAVE),
                                              static_cast<float>(t)) +
                        0.5f;
        spawn.startSize = (1.0f - w * Var(table, FV_CHUNK_START_SIZE_RAND)) * Var(table, FV_CHUNK_START_SIZE);
        spawn.endSize = (1.0f - w * Var(table, FV_CHUNK_END_SIZE_RAND)) * Var(table, FV_CHUNK_END_SIZE);
        spawn.sizeRate = duration != 0 ? (spawn.endSize - spawn.startSize) / static_cast<float>(duration) : 0.0f;

        const float zero[3] = {0.0f, 0.0f, 0.0f};
        FlameChunk *chunk = Flame_SpawnChunk(side, &spawn, &stream->chunks, zero, table);
        lastSpawned = chunk != nullptr;
        // A failed spawn does not stop the loop; later times still get their try.
        if (!chunk)
            continue;
        // Must be set before any later move or event, both of which read the table through the
        // stream.
        chunk->e.stream = stream;
        // Smoke needs a still owner and enough time since the last chosen chunk. The age set here
        // is only a mark; Flame_RunChunkEvents spawns the smoke once the chunk is older than that.
        if (stationary && t - stream->lastSmokeChunkTime > Ms(Var(table, FV_SMOKE_CHUNK_INTERVAL)))
        {
            chunk->smokeAge =
                Ms(Var(table, FV_SMOKE_CHUNK_MIN_FRAC) + Flame_Random() * Var(table, FV_SMOKE_CHUNK_RAND_FRAC));
            stream->lastSmokeChunkTime = t;
        }
        if (t - stream->lastDripChunkTime > Ms(Var(table, FV_DRIPS_CHUNK_INTERVAL)))
        {
            chunk->dripAge =
                Ms(Var(table, FV_DRIPS_CHUNK_MIN_FRAC) + Flame_Random() * Var(table, FV_DRIPS_CHUNK_RAND_FRAC));
            stream->lastDripChunkTime = t;
        }
        // A chunk born at an earlier t has already been flying for now - t milliseconds, so it is
        // moved ahead; one born at now is unaffected.
        Flame_AdvanceChunk(chunk, now);
    }

    Flame_RunPhysics(side);
    // Progress is recorded only if the last time in the loop gave a chunk. The values are those of
    // that spawn, not of now: with chunks at 1040 and 1080 and now at 1100, the next update starts
    // from 1080 and its position, so the remaining 20 ms are not lost.
    if (lastSpawned)
    {
        Math_CopyVec3(spawn.origin, emitter->lastOrigin);
        Math_CopyVec3(spawn.angles, emitter->lastAngles);
        Math_CopyVec3(input->ownerOrigin, emitter->lastOwnerOrigin);
        emitter->lastSpawnTime = spawn.time;
    }
    Sys_ReleaseLock(LOCK_STREAMS + side);
}

void Flame_UpdateEntityEmitter(int entityNum, const FlameEmitterParams *input, int time)
{
    FlameEmitter *emitter = Flame_GetServerEmitter(entityNum);
    if (!emitter)
        emitter = Flame_AllocServerEmitter(entityNum);
    // With every slot taken the entity has no emitter and nothing is spawned.
    if (!emitter)
        return;
    Flame_UpdateEmitterSlot(emitter, input, time);
}

// The comparison and the update both need the old lastFiring, so it is written at the end. With
// neither flag set nothing is spawned, and this call moves no chunks either.
void Flame_UpdateEmitterSlotWithOwner(FlameEmitter *emitter, const FlameEmitterParams *input, int now, void *owner)
{
    if (input->firing != emitter->lastFiring)
        emitter->stream = nullptr;
    if (input->firing || input->secondFlag)
        Flame_UpdateEmitter(emitter, input, now, owner);
    emitter->lastFiring = input->firing;
}

// Passes a null owner, so drips from such a stream are linked to no owner's list.
void Flame_UpdateEmitterSlot(FlameEmitter *emitter, const FlameEmitterParams *input, int now)
{
    Flame_UpdateEmitterSlotWithOwner(emitter, input, now, nullptr);
}

// Records the state without touching the stream, so a following update with the same state sees no
// change and continues the current stream.
void Flame_SetEmitterFiring(FlameEmitter *emitter, const FlameEmitterParams *input)
{
    emitter->lastFiring = input->firing;
}
