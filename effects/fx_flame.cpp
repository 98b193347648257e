// The flamethrower simulation: per-side pools of streams, chunks and drips,
// the flame generator, the dvars and the frame that moves, culls and frees
// the elements.
#include "effects/fx_local.h"

#include "universal/dvar.h"
#include "universal/com_math.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstring>

namespace
{
// The client and the server each have their own pools, emitters and collision list, so one side's
// frame leaves the other's elements alone.
FlameSide flameSides[2];

// The bases are two apart, one lock for each side, so side must be exactly 0 or 1 here: streams
// plus 2 would be the chunk lock. Flame_UpdateStreams holds the stream lock while chunk and drip
// locks are taken inside it. Code that needs several should keep that order, or two threads could
// wait on each other.
constexpr int LOCK_STREAMS = CRITSECT_FLAME + 1;  // + side: 29 client, 30 server
constexpr int LOCK_CHUNKS = CRITSECT_FLAME + 3;   // 31 / 32
constexpr int LOCK_DRIPS = CRITSECT_FLAME + 5;    // 33 / 34

float Var(const FlameTable *table, int index) { return table->flameVars[index]; }
int Ms(float seconds) { return Math_TruncateToInt(seconds * 1000.0f); }

}  // namespace

// Both serials go back to 0 in Flame_ResetPools, together with the chunks they number.
uint32_t flameNextChunkSerial;
uint32_t flameNewestCollidedSerial;
// One state for both sides: each draw moves the sequence on for every caller. Flame_ResetPools
// leaves it as it is.
uint32_t flameRandomState = 12345;

FlameSide *Flame_GetSide(int side) { return &flameSides[side ? 1 : 0]; }

// --- The generator and small helpers -------------------------------------------------------

float Flame_Random()
{
    // A linear congruential step. The product is meant to overflow, and unsigned arithmetic wraps
    // it modulo 2^32.
    flameRandomState = flameRandomState * 214013u + 2531011u;
    // Takes bits 16 to 30, because the low bits of such a generator repeat after short periods.
    // The result is at least 0 and stays below 1. From the start value 12345 the first draw is
    // 7584 / 32768, about 0.231.
    return static_cast<float>((flameRandomState >> 16) & 0x7FFF) / 32768.0f;
}

// Spreads the draw over -1 up to, but not including, 1.
float Flame_RandomSigned() { return 2.0f * Flame_Random() - 1.0f; }

// Gives the factor that turns elapsed time into a fraction of the span: 1000 to 1250 gives 0.004,
// so 125 ms in is 0.5. An empty or reversed span gives 0 and avoids the division.
float Flame_InverseSpan(int32_t start, int32_t end)
{
    const int32_t span = end - start;
    return span < 1 ? 0.0f : 1.0f / static_cast<float>(span);
}

// Works out a / b by way of two reciprocals, and gives 0 when either value is zero. For 6 and 3 it
// takes 1/6, then 0.5, then 2.
float Flame_SafeRatio(float a, float b)
{
    const float r = a != 0.0f ? 1.0f / a : 0.0f;
    const float rb = r * b;
    return rb != 0.0f ? 1.0f / rb : 0.0f;
}

// The product of a sine with a cycles and a cosine with b cycles per unit of t, so it stays within
// -1 to 1. With a = 1, b = 0 and t = 0.25 it is 1.
float Flame_SizeWave(float a, float b, float t)
{
    const double twoPi = 2.0 * M_PI;
    // Brought into one turn while still a double. A large t cast to float first would lose the
    // part of the angle that matters.
    const double ta = std::fmod(twoPi * static_cast<double>(t) * static_cast<double>(a), twoPi);
    const double tb = std::fmod(twoPi * static_cast<double>(t) * static_cast<double>(b), twoPi);
    return std::sin(static_cast<float>(ta)) * std::cos(static_cast<float>(tb));
}

// The time between two chunks of a stream.  A table without a chunk speed
// would divide by zero; it takes the shortest step, as does a step under 1 ms.
int Flame_ChunkStep(const FlameTable *table)
{
    const float speed = Var(table, FV_CHUNK_SPEED);
    if (speed == 0.0f)
        return 1;
    // Distance between chunks over speed, in milliseconds: size 10, scalar 0.5 and speed 1000 give
    // 5 ms.
    const float step = Var(table, FV_CHUNK_START_SIZE) * Var(table, FV_CHUNK_DIST_SCALAR) * 1000.0f / speed;
    // The negated test also catches not-a-number, and the upper limit keeps the cast to int within
    // range.
    if (!(step >= 1.0f) || step > 2147483000.0f)
        return 1;
    return static_cast<int>(step);
}

// --- Pools and intrusive lists ---------------------------------------------------------------

void FlamePool_Init(void *array, int recordSize, int count, FlamePool *pool)
{
    auto *bytes = static_cast<uint8_t *>(array);
    auto at = [&](int i) { return reinterpret_cast<FlameElement *>(bytes + i * recordSize); };
    for (int i = 0; i < count; i++)
    {
        FlameElement *e = at(i);
        e->poolPrev = i > 0 ? at(i - 1) : nullptr;
        e->poolNext = i + 1 < count ? at(i + 1) : nullptr;
    }
    pool->freeHead = count > 0 ? at(0) : nullptr;
    pool->activeHead = nullptr;
}

// Takes an element out of one pool list and puts it at the front of the other, without a search.
// The element must really be on the list of fromHead: one without a predecessor is taken to be its
// head, and that head is overwritten.
void FlamePool_Move(FlameElement *element, FlameElement **fromHead, FlameElement **toHead)
{
    if (element->poolPrev)
        element->poolPrev->poolNext = element->poolNext;
    else
        *fromHead = element->poolNext;
    if (element->poolNext)
        element->poolNext->poolPrev = element->poolPrev;
    element->poolPrev = nullptr;
    element->poolNext = *toHead;
    if (*toHead)
        (*toHead)->poolPrev = element;
    *toHead = element;
}

// The owner links are a second chain, apart from the pool links, so a chunk can be on its stream's
// list and on the active list at once.
void FlameList_PushFront(FlameElement *element, FlameElement **head)
{
    element->ownerPrev = nullptr;
    element->ownerNext = *head;
    if (*head)
        (*head)->ownerPrev = element;
    *head = element;
}

void FlameList_Remove(FlameElement *element, FlameElement **head)
{
    // Having no predecessor does not prove that the element is the head, so the head is compared
    // first. Removing an element that is on no list therefore changes nothing.
    if (element->ownerPrev)
        element->ownerPrev->ownerNext = element->ownerNext;
    else if (*head == element)
        *head = element->ownerNext;
    if (element->ownerNext)
        element->ownerNext->ownerPrev = element->ownerPrev;
    element->ownerPrev = element->ownerNext = nullptr;
}

// Zeroes a record but keeps its four links, so that it can be wiped while it sits on a list.
// recordSize must be the size of the whole chunk or drip, not that of the element at its start.
void FlameElement_Clear(FlameElement *element, int recordSize)
{
    FlameElement *const links[4] = {element->poolPrev, element->poolNext, element->ownerPrev, element->ownerNext};
    std::memset(element, 0, recordSize);
    element->poolPrev = links[0];
    element->poolNext = links[1];
    element->ownerPrev = links[2];
    element->ownerNext = links[3];
}

// --- Start-up and dvars -------------------------------------------------------------------

const DvarRecord *flame_test;
const DvarRecord *flame_use_dvars;
const DvarRecord *flame_render;
const DvarRecord *flame_defaultHitDamage;
const DvarRecord *flame_defaultDamageDuration;
const DvarRecord *flame_defaultDamageInterval;
const DvarRecord *flame_kick_offset;
const DvarRecord *flame_kick_speed;
const DvarRecord *flame_kick_recover_speed;

void Flame_RegisterDvars()
{
    // The first handle doubles as the sign that registration is done, so later calls return here.
    if (flame_test)
        return;
    constexpr uint16_t flags = 0x4080;
    flame_test = Dvar_DeclareBool("flame_test", false, flags, "Turn on/off Flamethrower testing");
    flame_use_dvars =
        Dvar_DeclareBool("flame_use_dvars", false, flags, "Turn on/off use of dvars for flamethrower behavior");
    flame_render = Dvar_DeclareBool("flame_render", true, flags, "Turn on/off Flamethrower rendering");
    Dvar_DeclareBool("flame_team_damage", false, flags, "Turn on/off Flamethrower damage to friendlies");
    Dvar_DeclareInt("flame_debug_render", 0, 0, 2, flags, "Turn on/off Flamethrower debug rendering");
    Dvar_DeclareBool("flame_config_valid", false, 0x4000, "Internal use only");
    flame_defaultHitDamage = Dvar_DeclareFloat("defaultHitDamage", 5.0f, 1.0f, 200.0f, 0,
                                               "default initial damage delivered by getting hit by a flame ball");
    flame_defaultDamageDuration =
        Dvar_DeclareFloat("defaultDamageDuration", 300.0f, 0.0f, 10000.0f, 0,
                          "default duration in milliseconds that damage should continue to get delivered");
    flame_defaultDamageInterval =
        Dvar_DeclareFloat("defaultDamageInterval", 300.0f, 0.0f, 10000.0f, 0,
                          "default interval in milliseconds that damage should continue to get delivered");
    Dvar_DeclareString("flameVar_editingFlameTable", "none", 0,
                       "This is the most recent flametable that has been put up for editing, mostly included to "
                       "help artists");
    Dvar_DeclareString("flameVar_lastFlameTable", "none", 0,
                       "This is the previous flametable that was put up for editing, mostly included to help artists");
    flame_kick_offset = Dvar_DeclareVec3("flame_kick_offset", -5.0f, 0.0f, 0.0f, -FLT_MAX, FLT_MAX, 0x80,
                                         "Origin offset for flamethrower view model while firing.");
    flame_kick_speed =
        Dvar_DeclareFloat("flame_kick_speed", 1.0f, 0.0f, FLT_MAX, 0x80,
                          "Speed at which the flamethrower view model transitions to flame_kick_offset.");
    flame_kick_recover_speed =
        Dvar_DeclareFloat("flame_kick_recover_speed", 3.0f, 0.0f, FLT_MAX, 0x80,
                          "Speed at which the flamethrower view model transitions back from flame_kick_offset.");
}

// Zeroes the chunks of both sides and puts them all on the free lists. Streams point to chunks and
// chunks to streams, so resetting one pool without the other would leave stale pointers.
// Flame_ResetPools therefore does them together.
void Flame_InitChunkPools()
{
    for (FlameSide &s : flameSides)
    {
        std::memset(s.chunks, 0, sizeof(s.chunks));
        FlamePool_Init(s.chunks, sizeof(FlameChunk), FLAME_CHUNKS_PER_SIDE, &s.chunkPool);
    }
}

void Flame_InitStreamPools()
{
    for (FlameSide &s : flameSides)
    {
        std::memset(s.streams, 0, sizeof(s.streams));
        FlamePool_Init(s.streams, sizeof(FlameStream), FLAME_STREAMS_PER_SIDE, &s.streamPool);
    }
}

void Flame_InitDripPools()
{
    for (FlameSide &s : flameSides)
    {
        std::memset(s.drips, 0, sizeof(s.drips));
        FlamePool_Init(s.drips, sizeof(FlameDrip), FLAME_DRIPS_PER_SIDE, &s.dripPool);
        // The drip set-up also empties the side's collision list, which the frames fill anew.
        s.collision.count = 0;
    }
}

// Restarts every pool of both sides. No lock is taken here or in the chunk, stream and drip
// set-up, so it must not run while a frame is using the pools.
void Flame_ResetPools()
{
    flameNextChunkSerial = 0;
    flameNewestCollidedSerial = 0;
    Flame_InitChunkPools();
    Flame_InitFirePool();
    Flame_InitSmokePool();
    Flame_InitStreamPools();
    Flame_InitDripPools();
}

void Flame_InitSystem()
{
    Flame_ResetPools();
    Flame_InitEmitters();
}

// --- The frame -------------------------------------------------------------------------------

void Flame_FreeChunk(int side, FlameChunk *chunk)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_CHUNKS + side);
    // Must come before the clear, which wipes the stream pointer: the stream's list would go on
    // pointing at a freed chunk.
    if (chunk->e.stream)
        FlameList_Remove(&chunk->e, &chunk->e.stream->chunks);
    FlamePool_Move(&chunk->e, &s.chunkPool.activeHead, &s.chunkPool.freeHead);
    // Keeps the pool links just set by the move, so the zeroed chunk stays on the free list.
    FlameElement_Clear(&chunk->e, sizeof(FlameChunk));
    Sys_ReleaseLock(LOCK_CHUNKS + side);
}

// Moves and frees the active chunks of one side. The chunk lock is held throughout, and
// Flame_FreeChunk takes it again on the same thread, so the lock has to be re-entrant.
void Flame_UpdateElements(int side, int now)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_CHUNKS + side);
    FlameElement *next = nullptr;
    for (FlameElement *e = s.chunkPool.activeHead; e; e = next)
    {
        // Read before anything can free e: afterwards its poolNext leads into the free list.
        next = e->poolNext;
        auto *chunk = reinterpret_cast<FlameChunk *>(e);
        int stepEnd = now;
        // When a chunk's next fire falls due before now, a first step ends at that moment. With
        // fireTime 1000, interval 50 and now 1080, stepEnd is 1050.
        if (e->time < e->deathTime && chunk->fireInterval != 0 && chunk->fireTime + chunk->fireInterval < now)
            stepEnd = chunk->fireTime + chunk->fireInterval;
        const FlameTable *table = e->stream ? e->stream->flameTable : nullptr;
        // Despite its name, the variable is used as seconds here, not as a fraction of the life.
        const int maxAge = table ? Ms(Var(table, FV_CHUNK_SPAWN_FIRE_MAX_LIFE_FRAC)) : 0;
        // Tested before the move, so a chunk that gets too old during this frame's move is freed
        // by the next call. One without a stream or table goes at once, since its limits cannot be
        // looked up.
        if ((e->flags & FLAME_FLAG_STRUCK) || !table || e->time - e->birthTime >= maxAge)
        {
            Flame_FreeChunk(side, chunk);
            continue;
        }
        if (stepEnd < now)
        {
            float saved[15];
            // Copies nine floats beginning at origin, so it depends on the fields that follow
            // origin in the element. Changing their order or putting a field between them changes
            // what is saved and put back.
            std::memcpy(saved, e->origin, sizeof(float) * 9);
            saved[9] = e->invStartSpeed;
            saved[10] = e->gravity;
            saved[11] = e->rotation;
            saved[12] = e->rotationSpeed;
            Flame_MoveChunk(chunk, stepEnd, &s.collision);
            Flame_RunChunkEvents(side, stepEnd, chunk);
            // The step to the fire time was there to run its events at the right moment. The saved
            // motion values are put back before the full move to now.
            std::memcpy(e->origin, saved, sizeof(float) * 9);
            e->invStartSpeed = saved[9];
            e->gravity = saved[10];
            e->rotation = saved[11];
            e->rotationSpeed = saved[12];
            // Too old after the first step: the second move is skipped, and the next call frees
            // the chunk.
            if (e->time - e->birthTime >= maxAge)
                continue;
        }
        Flame_MoveChunk(chunk, now, &s.collision);
        Flame_RunChunkEvents(side, now, chunk);
    }
    Flame_RunPhysics(side);
    Sys_ReleaseLock(LOCK_CHUNKS + side);
}

// Frees the drips that came from one stream. It walks the side's whole active list and picks them
// by their stream pointer.
void Flame_FreeStreamDrips(int side, FlameStream *stream)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_DRIPS + side);
    FlameElement *next = nullptr;
    for (FlameElement *e = s.dripPool.activeHead; e; e = next)
    {
        next = e->poolNext;
        if (e->stream != stream)
            continue;
        Flame_FreeDrip(side, reinterpret_cast<FlameDrip *>(e));
    }
    Sys_ReleaseLock(LOCK_DRIPS + side);
}

// Returns a stream to the free list. It takes no stream lock itself, as Flame_UpdateStreams
// already holds it, and it expects the chunk list to be empty, because remaining chunks would keep
// pointing at the freed record.
void Flame_FreeStream(int side, FlameStream *stream)
{
    FlameSide &s = *Flame_GetSide(side);
    if (side == FLAME_SIDE_SERVER)
        Flame_FreeStreamDrips(side, stream);
    if (stream->entityNum >= 0 && stream->entityNum < FLAME_ENTITY_MAP_SIZE)
    {
        // The map holds the emitter's number plus one, so that 0 can mean none: a 3 stands for
        // emitters[2]. The emitter is changed just when it still points at this stream, since it
        // may have moved on to another.
        const int slot = s.entityMap[stream->entityNum];
        if (slot && s.emitters[slot - 1].stream == stream)
            s.emitters[slot - 1].stream = nullptr;
    }
    FlamePool_Move(&stream->e, &s.streamPool.activeHead, &s.streamPool.freeHead);
}

namespace
{
float DistanceSquared(const float *a, const float *b)
{
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Hands the ages of a chunk about to be freed to the one that stays. A value the survivor already
// has is kept, as 0 counts as not set.
void TakePendingAges(FlameChunk *into, const FlameChunk *from)
{
    if (!into->smokeAge)
        into->smokeAge = from->smokeAge;
    if (!into->dripAge)
        into->dripAge = from->dripAge;
}
}  // namespace

// Thins out a stream by merging neighbours that are close together both now and at the end of
// their lives. The larger of two stays, and on equal size the earlier in the list. Since a pair is
// needed, this never empties a stream.
void Flame_CullStreamChunks(int side, FlameStream *stream)
{
    const FlameTable *table = stream->flameTable;
    if (!table)
        return;
    FlameElement *p = stream->chunks;
    while (p && p->ownerNext)
    {
        FlameElement *q = p->ownerNext;
        const int age = p->time - p->birthTime;
        // Just the first of the pair is checked against the age limits, which are seconds in the
        // table and milliseconds here.
        if (age < Var(table, FV_CHUNK_CULL_MIN_LIFE) * 1000.0f || age > Var(table, FV_CHUNK_CULL_MAX_LIFE) * 1000.0f)
        {
            p = q;
            continue;
        }
        // With size 20 and a fraction of 0.5 the limit is 10, or 100 squared: chunks 8 apart give
        // 64 and can merge.
        const float r = p->size * Var(table, FV_CHUNK_CULL_DIST_SIZE_FRAC);
        const float r2 = r * r;
        float pEnd[3];
        float qEnd[3];
        // The time left is in milliseconds, so velocity counts as units per millisecond: 0.5 over
        // 200 ms puts the end point 100 units ahead.
        const float pLeft = static_cast<float>(p->deathTime - p->time);
        const float qLeft = static_cast<float>(q->deathTime - q->time);
        for (int i = 0; i < 3; i++)
        {
            pEnd[i] = p->origin[i] + p->velocity[i] * pLeft;
            qEnd[i] = q->origin[i] + q->velocity[i] * qLeft;
        }
        if (!(DistanceSquared(pEnd, qEnd) < r2) || !(DistanceSquared(p->origin, q->origin) < r2))
        {
            p = q;
            continue;
        }
        auto *pc = reinterpret_cast<FlameChunk *>(p);
        auto *qc = reinterpret_cast<FlameChunk *>(q);
        // The ages are passed on before the free, because Flame_FreeChunk zeroes the record.
        if (q->size > p->size)
        {
            TakePendingAges(qc, pc);
            Flame_FreeChunk(side, pc);
            p = q;
        }
        else
        {
            TakePendingAges(pc, qc);
            Flame_FreeChunk(side, qc);
            // The free has linked p to the chunk after q, so p stays and is compared with its new
            // neighbour. One large chunk can take in several in a row.
            p = p->ownerNext;
        }
    }
}

// Culls each active stream and frees those without chunks. A new stream must have its first chunk
// before this runs, or it is freed here.
void Flame_UpdateStreams(int side)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_STREAMS + side);
    FlameElement *next = nullptr;
    for (FlameElement *e = s.streamPool.activeHead; e; e = next)
    {
        next = e->poolNext;
        auto *stream = reinterpret_cast<FlameStream *>(e);
        Flame_CullStreamChunks(side, stream);
        if (!stream->chunks)
            Flame_FreeStream(side, stream);
    }
    Sys_ReleaseLock(LOCK_STREAMS + side);
}

void Flame_UpdateDrips(int side, int now)
{
    FlameSide &s = *Flame_GetSide(side);
    Sys_AcquireLock(LOCK_DRIPS + side);
    FlameElement *next = nullptr;
    for (FlameElement *e = s.dripPool.activeHead; e; e = next)
    {
        next = e->poolNext;
        auto *drip = reinterpret_cast<FlameDrip *>(e);
        // The time is tested again after the move because the move can carry the drip past its
        // end. It is then freed in the same pass.
        if (e->time < e->deathTime)
            Flame_MoveDrip(drip, now, &s.collision);
        if (e->time < e->deathTime)
            continue;
        Flame_FreeDrip(side, drip);
    }
    Flame_RunPhysics(side);
    Sys_ReleaseLock(LOCK_DRIPS + side);
}

// One server frame. The collision count is reset first, so the list starts empty for this frame's
// moves. Chunks go before streams, so a stream that loses its last chunk is freed in the same
// frame, and drips come last, when those of freed streams are already gone.
void Flame_RunFrame(int time)
{
    Flame_GetSide(FLAME_SIDE_SERVER)->collision.count = 0;
    Flame_UpdateElements(FLAME_SIDE_SERVER, time);
    // Fire and smoke elements exist only on the client side: both return.
    Flame_UpdateFire(FLAME_SIDE_SERVER, time);
    Flame_UpdateSmoke(FLAME_SIDE_SERVER, time);
    Flame_UpdateStreams(FLAME_SIDE_SERVER);
    Flame_UpdateDrips(FLAME_SIDE_SERVER, time);
}

// The client frame keeps the same order on its own pools and locks. Freeing a stream on this side
// leaves its drips alone, so they run on until their own time ends.
void Flame_RunFrameClient(int time)
{
    Flame_GetSide(FLAME_SIDE_CLIENT)->collision.count = 0;
    Flame_UpdateElements(FLAME_SIDE_CLIENT, time);
    Flame_UpdateFire(FLAME_SIDE_CLIENT, time);
    Flame_UpdateSmoke(FLAME_SIDE_CLIENT, time);
    Flame_UpdateStreams(FLAME_SIDE_CLIENT);
    Flame_UpdateDrips(FLAME_SIDE_CLIENT, time);
}
