// The client side's share of the flamethrower: the fire and smoke pools
// (client side only) with their spawns, moves and updates, the release and
// take-record operations of every pool, the flame-table name registry, the
// view-model kick and the two testing toggles.  The server runs none of the
// fire and smoke paths: their spawns and updates return at once for it.
#include "effects/fx_local.h"

#include "database/db_records.h"
#include "universal/cmd.h"
#include "universal/com_math.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
// Each of these locks guards one set of data. The names lock covers the name registry, and the
// other two cover the active and free lists of the smoke and fire pools.
constexpr int LOCK_NAMES = CRITSECT_FLAME;      // 28
constexpr int LOCK_SMOKE = CRITSECT_FLAME + 7;  // 35
constexpr int LOCK_FIRE = CRITSECT_FLAME + 8;   // 36

// Static storage for the records. The pools hand out FlameElement pointers that are cast back to
// FlameFire or FlameSmoke, so the element must stay the first member of both types.
FlameFire flameFire[FLAME_FIRE_COUNT];
FlameSmoke flameSmoke[FLAME_SMOKE_COUNT];
FlamePool flameFirePool;
FlamePool flameSmokePool;

FlameTableName flameTableNames[FLAME_TABLE_NAME_MAX];
int flameTableNameCount;

float Var(const FlameTable *table, int index) { return table->flameVars[index]; }
// Seconds become whole milliseconds with the fraction cut off, so 0.0015 s gives 1 ms, not 2.
int Ms(float seconds) { return Math_TruncateToInt(seconds * 1000.0f); }

// The value of a key the simulation reads only here, by its name.
float VarNamed(const FlameTable *table, const char *key)
{
    // A key without an index reads as 0, so a misspelt key gives a zero setting instead of an
    // error.
    const int index = FlameTable_KeyIndex(key);
    return index >= 0 ? table->flameVars[index] : 0.0f;
}

// Moves the first free record to the active list and returns it, or null when the pool has run
// out. It takes no lock itself. The fire and smoke spawns hold their pool's lock around it.
FlameElement *Take(FlamePool &pool)
{
    FlameElement *e = pool.freeHead;
    if (e)
        FlamePool_Move(e, &pool.freeHead, &pool.activeHead);
    return e;
}

void Release(FlamePool &pool, FlameElement *e, int recordSize)
{
    // recordSize is the size of the whole record, not of the shared element, so that the clear can
    // also reach the fields that only a drip, fire or smoke has.
    FlamePool_Move(e, &pool.activeHead, &pool.freeHead);
    FlameElement_Clear(e, recordSize);
}

// The move of fire and smoke: no collision, the element goes straight to
// its next position.
void MoveFree(FlameElement *e, int t, float friction, float gravityStart, float gravityEnd)
{
    // When Flame_StepClock refuses the step, size, velocity and position stay as they are. The
    // growth is linear: a sizeRate of 20 over a dt of 0.05 adds 1 to the size.
    float f = 0.0f, dt = 0.0f;
    if (!Flame_StepClock(e, t, &f, &dt))
        return;
    e->size += e->sizeRate * dt;
    Flame_MoveBody(e, dt, f, friction, gravityStart, gravityEnd);
    for (int i = 0; i < 3; i++)
        e->origin[i] = e->nextOrigin[i];
}

// Fire and smoke born of a chunk that has since struck something lose their
// horizontal speed.
void StopIfBehindCollision(FlameElement *e)
{
    // The bits above the lowest four are the serial, which a fire or smoke element inherits from
    // its chunk. With the newest collided serial at 6, an element of serial 5 stops and one of
    // serial 6 keeps going. Vertical speed is kept, so a stopped element can still rise or sink.
    if ((e->flags >> 4) < flameNewestCollidedSerial)
        e->velocity[0] = e->velocity[1] = 0.0f;
}

FlameOwner *OwnerOf(void *owner) { return static_cast<FlameOwner *>(owner); }
}  // namespace

// --- Pools ------------------------------------------------------------------------------------

void Flame_InitFirePool()
{
    // The wipe has to come before the init, as a later one would erase the list links that the
    // init sets up.
    std::memset(flameFire, 0, sizeof(flameFire));
    FlamePool_Init(flameFire, sizeof(FlameFire), FLAME_FIRE_COUNT, &flameFirePool);
}

void Flame_InitSmokePool()
{
    std::memset(flameSmoke, 0, sizeof(flameSmoke));
    FlamePool_Init(flameSmoke, sizeof(FlameSmoke), FLAME_SMOKE_COUNT, &flameSmokePool);
}

FlamePool *Flame_FirePool() { return &flameFirePool; }
FlamePool *Flame_SmokePool() { return &flameSmokePool; }

// Returns null when the side's chunk pool is empty, so callers must test the result.
FlameChunk *Flame_TakeChunkRecord(int side)
{
    return reinterpret_cast<FlameChunk *>(Take(Flame_GetSide(side)->chunkPool));
}

FlameDrip *Flame_TakeDripRecord(int side) { return reinterpret_cast<FlameDrip *>(Take(Flame_GetSide(side)->dripPool)); }

FlameStream *Flame_TakeStreamRecord(int side)
{
    auto *stream = reinterpret_cast<FlameStream *>(Take(Flame_GetSide(side)->streamPool));
    // A new stream starts without chunks, owner or table. The spawns here test flameTable for null
    // and make nothing until it is set.
    if (stream)
    {
        stream->chunks = nullptr;
        stream->owner = nullptr;
        stream->flameTable = nullptr;
    }
    return stream;
}

FlameFire *Flame_TakeFireRecord() { return reinterpret_cast<FlameFire *>(Take(flameFirePool)); }
FlameSmoke *Flame_TakeSmokeRecord() { return reinterpret_cast<FlameSmoke *>(Take(flameSmokePool)); }

// --- Releases ---------------------------------------------------------------------------------

void Flame_FreeDrip(int side, FlameDrip *drip)
{
    // The drip must leave its owner's list before the release, because the release clears the
    // record and the owner list would then run through a free one.
    if (drip->owner)
        FlameList_Remove(&drip->e, &OwnerOf(drip->owner)->drips);
    Release(Flame_GetSide(side)->dripPool, &drip->e, sizeof(FlameDrip));
}

// Takes no lock: the caller must hold LOCK_FIRE, as Flame_FreeStreamFire and Flame_UpdateFire do.
// The owner's list is put right before the record is cleared.
void Flame_FreeFire(FlameFire *fire)
{
    if (fire->owner)
        FlameList_Remove(&fire->e, &OwnerOf(fire->owner)->fire);
    Release(flameFirePool, &fire->e, sizeof(FlameFire));
}

void Flame_FreeSmoke(FlameSmoke *smoke)
{
    // Unlike Flame_FreeFire this takes the lock itself. Smoke is on no owner list, so giving the
    // record back to the pool is enough.
    Sys_AcquireLock(LOCK_SMOKE);
    Release(flameSmokePool, &smoke->e, sizeof(FlameSmoke));
    Sys_ReleaseLock(LOCK_SMOKE);
}

void Flame_FreeStreamFire(FlameStream *stream)
{
    Sys_AcquireLock(LOCK_FIRE);
    FlameElement *next = nullptr;
    for (FlameElement *e = flameFirePool.activeHead; e; e = next)
    {
        // The successor is read first, because freeing moves the element to the free list, and its
        // poolNext would then lead the walk into free records.
        next = e->poolNext;
        if (e->stream == stream)
            Flame_FreeFire(reinterpret_cast<FlameFire *>(e));
    }
    Sys_ReleaseLock(LOCK_FIRE);
}

void Flame_FreeStreamSmoke(FlameStream *stream)
{
    Sys_AcquireLock(LOCK_SMOKE);
    FlameElement *next = nullptr;
    for (FlameElement *e = flameSmokePool.activeHead; e; e = next)
    {
        next = e->poolNext;
        // Releases directly and not through Flame_FreeSmoke, since LOCK_SMOKE is already held here
        // and that function takes it too.
        if (e->stream == stream)
            Release(flameSmokePool, e, sizeof(FlameSmoke));
    }
    Sys_ReleaseLock(LOCK_SMOKE);
}

// --- Fire and smoke elements ------------------------------------------------------------------

FlameFire *Flame_SpawnFire(int side, FlameChunk *chunk, int t, float minLifeFrac)
{
    if (side == FLAME_SIDE_SERVER)
        return nullptr;
    FlameStream *stream = chunk ? chunk->e.stream : nullptr;
    if (!stream || !stream->flameTable)
        return nullptr;
    const FlameTable *table = stream->flameTable;
    Sys_AcquireLock(LOCK_FIRE);
    FlameElement *e = Take(flameFirePool);
    if (!e)
    {
        Sys_ReleaseLock(LOCK_FIRE);
        return nullptr;
    }
    auto *fire = reinterpret_cast<FlameFire *>(e);
    const FlameElement &c = chunk->e;
    // The fire gets its own kind and starts without the struck mark. The remaining bits, the
    // serial among them, come from the chunk, and StopIfBehindCollision depends on them.
    e->flags = FLAME_KIND_FIRE | (c.flags & ~(FLAME_FLAG_KIND_MASK | FLAME_FLAG_STRUCK));
    e->stream = stream;
    const float fireLife = VarNamed(table, "flameVar_fireLife");
    const float life = fireLife + Flame_Random() * VarNamed(table, "flameVar_fireLifeRand");
    const float p = Flame_StartLifeFromChunk(e, c, t, life, minLifeFrac);
    e->size = c.size * VarNamed(table, "flameVar_fireStartSizeScale");
    // Growth is spread over the part of the life that is left, with p as the share already gone. A
    // fireLife of 2 and p of 0.25 leave 1.5 s, so growing from 10 to 40 needs a rate of 20 per
    // second. The random extra life is not counted, so a longer-lived fire grows past its end
    // size.
    const float divisor = (1.0f - p) * fireLife;
    float rate = divisor != 0.0f ? (c.size * VarNamed(table, "flameVar_fireEndSizeScale") +
                                    VarNamed(table, "flameVar_fireEndSizeAdd") - e->size) /
                                       divisor
                                 : FLAME_FIRE_MAX_SIZE_RATE;
    // Written as a negated test so that a NaN rate is replaced by the maximum as well. Negative
    // rates pass, so a fire may shrink.
    if (!(rate <= FLAME_FIRE_MAX_SIZE_RATE))
        rate = FLAME_FIRE_MAX_SIZE_RATE;
    e->sizeRate = rate;
    std::memcpy(e->origin, c.origin, sizeof(e->origin));
    const float r = VarNamed(table, "flameVar_fireSpeedScaleRand");
    // The random part only takes speed away: with r at 0.2, a random value of 0 gives 0.8 of the
    // scale and a value of 1 gives the full scale.
    const float w = VarNamed(table, "flameVar_fireSpeedScale") * (1.0f - r + r * Flame_Random());
    for (int i = 0; i < 3; i++)
        e->velocity[i] = c.velocity[i] * w;
    // Horizontal speed and direction, needed for the sideways push below. A fire moving straight
    // up or down has no such direction, and the zero test avoids dividing by 0.
    const float h = std::sqrt(e->velocity[0] * e->velocity[0] + e->velocity[1] * e->velocity[1]);
    const float nx = h != 0.0f ? e->velocity[0] / h : 0.0f;
    const float ny = h != 0.0f ? e->velocity[1] / h : 0.0f;
    // The push is at right angles to the horizontal direction. A fire moving along +x at 100 with
    // g at 10 gets a y speed of -10 and keeps its x speed.
    const float g = Flame_RandomSigned() * h * VarNamed(table, "flameVar_fireVelocityAddSideways");
    e->velocity[0] += g * ny;
    e->velocity[1] -= g * nx;
    e->velocity[2] += VarNamed(table, "flameVar_fireVelocityAddZ") +
                      Flame_Random() * VarNamed(table, "flameVar_fireVelocityAddZRand");
    // The inverse of the start speed is divided by the scale because the speed was multiplied by
    // it. The random part of w is left out.
    e->invStartSpeed = Flame_SafeRatio(c.invStartSpeed, VarNamed(table, "flameVar_fireSpeedScale"));
    e->gravity = VarNamed(table, "flameVar_fireGravity");
    e->rotation = c.rotation;
    e->rotationSpeed = Flame_RandomSigned() * VarNamed(table, "flameVar_fireMaxRotVel");
    // Joining the owner's list happens under LOCK_FIRE and is undone by Flame_FreeFire. A fire
    // without an owner is on the pool's list alone.
    fire->owner = stream->owner;
    if (fire->owner)
        FlameList_PushFront(e, &OwnerOf(fire->owner)->fire);
    Sys_ReleaseLock(LOCK_FIRE);
    return fire;
}

void Flame_MoveFire(FlameFire *fire, int t)
{
    FlameElement *e = &fire->e;
    if (!e->stream || !e->stream->flameTable)
        return;
    const FlameTable *table = e->stream->flameTable;
    MoveFree(e, t, VarNamed(table, "flameVar_fireFriction"), VarNamed(table, "flameVar_fireGravity"),
             VarNamed(table, "flameVar_fireGravityEnd"));
}

FlameSmoke *Flame_SpawnSmoke(FlameChunk *chunk, int t)
{
    FlameStream *stream = chunk ? chunk->e.stream : nullptr;
    if (!stream || !stream->flameTable)
        return nullptr;
    const FlameTable *table = stream->flameTable;
    Sys_AcquireLock(LOCK_SMOKE);
    FlameElement *e = Take(flameSmokePool);
    if (!e)
    {
        Sys_ReleaseLock(LOCK_SMOKE);
        return nullptr;
    }
    auto *smoke = reinterpret_cast<FlameSmoke *>(e);
    const FlameElement &c = chunk->e;
    e->flags = FLAME_KIND_SMOKE | (c.flags & ~(FLAME_FLAG_KIND_MASK | FLAME_FLAG_STRUCK));
    e->stream = stream;
    // Smoke begins its life at t, whereas a fire takes its start from the chunk through
    // Flame_StartLifeFromChunk.
    e->birthTime = e->time = t;
    const float smokeLife = VarNamed(table, "flameVar_smokeLife");
    e->deathTime = t + Ms(smokeLife + Flame_Random() * VarNamed(table, "flameVar_smokeLifeRand"));
    e->invLifetime = Flame_InverseSpan(e->birthTime, e->deathTime);
    e->size = c.size + VarNamed(table, "flameVar_smokeStartSizeAdd");
    // The chunk's size cancels out, leaving the difference of the two additions over the base
    // life. A start addition of 4, an end addition of 24 and a life of 2 s give 10 per second. A
    // zero life gives no growth instead of a division by 0.
    e->sizeRate =
        smokeLife != 0.0f ? (c.size + VarNamed(table, "flameVar_smokeEndSizeAdd") - e->size) / smokeLife : 0.0f;
    std::memcpy(e->origin, c.origin, sizeof(e->origin));
    const float offset = VarNamed(table, "flameVar_smokeOriginOffset");
    e->origin[0] += Flame_RandomSigned() * offset;
    e->origin[1] += Flame_RandomSigned() * offset;
    e->origin[2] +=
        c.size * VarNamed(table, "flameVar_smokeOriginSizeOfsZScale") + VarNamed(table, "flameVar_smokeOriginOfsZ");
    // Copied after the offsets are applied, so both positions agree before the first move.
    std::memcpy(e->nextOrigin, e->origin, sizeof(e->origin));
    const float speedScale = VarNamed(table, "flameVar_smokeSpeedScale");
    for (int i = 0; i < 3; i++)
        e->velocity[i] = c.velocity[i] * speedScale;
    e->velocity[2] += VarNamed(table, "flameVar_smokeVelocityAddZ");
    e->invStartSpeed = Flame_SafeRatio(c.invStartSpeed, speedScale);
    e->gravity = VarNamed(table, "flameVar_smokeGravity");
    e->rotation = Flame_RandomSigned() * VarNamed(table, "flameVar_smokeMaxRotation");
    e->rotationSpeed = Flame_RandomSigned() * VarNamed(table, "flameVar_smokeMaxRotVel");
    smoke->fadeIn = VarNamed(table, "flameVar_smokeFadein");
    smoke->fadeOut = VarNamed(table, "flameVar_smokeFadeout");
    smoke->maxAlpha = VarNamed(table, "flameVar_smokeMaxAlpha");
    smoke->brightness = VarNamed(table, "flameVar_smokeBrightness");
    smoke->effect = table->smoke;
    Sys_ReleaseLock(LOCK_SMOKE);
    return smoke;
}

void Flame_MoveSmoke(FlameSmoke *smoke, int t)
{
    FlameElement *e = &smoke->e;
    if (!e->stream || !e->stream->flameTable)
        return;
    const FlameTable *table = e->stream->flameTable;
    MoveFree(e, t, VarNamed(table, "flameVar_smokeFriction"), VarNamed(table, "flameVar_smokeGravity"),
             VarNamed(table, "flameVar_smokeGravityEnd"));
}

void Flame_UpdateFire(int side, int now)
{
    if (side == FLAME_SIDE_SERVER)
        return;
    Sys_AcquireLock(LOCK_FIRE);
    FlameElement *next = nullptr;
    for (FlameElement *e = flameFirePool.activeHead; e; e = next)
    {
        next = e->poolNext;
        if (e->time < e->deathTime)
        {
            StopIfBehindCollision(e);
            Flame_MoveFire(reinterpret_cast<FlameFire *>(e), now);
        }
        // Tested again because the move may have brought the element to its end. It is then freed
        // in the same update and not one update later.
        if (e->time >= e->deathTime)
            Flame_FreeFire(reinterpret_cast<FlameFire *>(e));
    }
    Flame_RunPhysics(side);
    Sys_ReleaseLock(LOCK_FIRE);
}

void Flame_UpdateSmoke(int side, int now)
{
    if (side == FLAME_SIDE_SERVER)
        return;
    Sys_AcquireLock(LOCK_SMOKE);
    FlameElement *next = nullptr;
    for (FlameElement *e = flameSmokePool.activeHead; e; e = next)
    {
        next = e->poolNext;
        if (e->time < e->deathTime)
        {
            StopIfBehindCollision(e);
            Flame_MoveSmoke(reinterpret_cast<FlameSmoke *>(e), now);
            // An overshoot is pulled back to the exact end of life, which the test below still
            // treats as expired.
            if (e->time > e->deathTime)
                e->time = e->deathTime;
        }
        if (e->time >= e->deathTime)
            Release(flameSmokePool, e, sizeof(FlameSmoke));
    }
    Flame_RunPhysics(side);
    Sys_ReleaseLock(LOCK_SMOKE);
}

// --- Chunk helpers without a caller -----------------------------------------------------------

void Flame_WalkStreamChunks(const FlameStream *stream)
{
    for (const FlameElement *e = stream->chunks; e; e = e->ownerNext)
    {}
}

void Flame_MergeChunkInto(int side, FlameChunk *from, FlameChunk *into)
{
    // An age of 0 counts as unset. If into has 0 and from has 300, into takes 300, but an into of
    // 120 stays at 120. The source chunk is freed at the end, so the caller must not use it
    // afterwards.
    if (!into->smokeAge)
        into->smokeAge = from->smokeAge;
    if (!into->dripAge)
        into->dripAge = from->dripAge;
    Flame_FreeChunk(side, from);
}

// Returns 1 for a chunk at rest and falls linearly to the table's scalar at the maximum velocity.
// With speed 100, a velocity of length 50, a maximum of 1 and a scalar of 0.4, d is 0.5 and the
// result is 1 - 0.6 * 0.5 = 0.7. A larger d is held at the maximum.
float Flame_ChunkDurationScale(const float *velocity, const FlameTable *table, float speed)
{
    if (speed <= 0.0f)
        return 1.0f;
    const float d =
        std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]) / speed;
    const float maxVel = Var(table, FV_CHUNK_DURATION_SCALE_MAX_VEL);
    // A table without a maximum velocity has nothing to scale by.
    if (maxVel == 0.0f)
        return 1.0f;
    const float scalar = Var(table, FV_CHUNK_DURATION_VEL_SCALAR);
    return 1.0f - (1.0f - scalar) * (d < maxVel ? d : maxVel) / maxVel;
}

// --- The flame-table name registry ------------------------------------------------------------

FlameTableName *Flame_RegisterTableName(const char *name)
{
    // A name that is already registered returns its existing entry, so duplicates use no slot. The
    // search and the insertion share one lock, otherwise two threads could both miss a name and
    // add it twice.
    Sys_AcquireLock(LOCK_NAMES);
    FlameTableName *entry = nullptr;
    for (int i = 0; i < flameTableNameCount && !entry; i++)
        if (!std::strcmp(flameTableNames[i].name, name))
            entry = &flameTableNames[i];
    // The registry holds 16 names of up to 135 characters; a further or a
    // longer name is not registered.
    if (!entry && flameTableNameCount < FLAME_TABLE_NAME_MAX && std::strlen(name) < sizeof(entry->name))
    {
        entry = &flameTableNames[flameTableNameCount++];
        std::memset(entry, 0, sizeof(*entry));
        std::strcpy(entry->name, name);
    }
    Sys_ReleaseLock(LOCK_NAMES);
    return entry;
}

// Entries handed out earlier point into this array, so after the clear they show an empty name and
// later registrations reuse their slots.
void Flame_ClearTableNames()
{
    Sys_AcquireLock(LOCK_NAMES);
    flameTableNameCount = 0;
    std::memset(flameTableNames, 0, sizeof(flameTableNames));
    Sys_ReleaseLock(LOCK_NAMES);
}

int Flame_TableNameCount() { return flameTableNameCount; }

// The list of names this test reads is never filled.
bool Flame_IsListedTableName(const char *) { return false; }

namespace
{
// Drawing belongs to a client; the server's hook draws nothing.
void RenderHook(const char *) {}
}  // namespace

// Returns the number of hooks run: 0 when rendering is off, otherwise fire, smoke and one for each
// registered name, so three names give 5.
int Flame_Render()
{
    if (!Dvar_GetBool(flame_render))
        return 0;
    RenderHook("fire");
    RenderHook("smoke");
    int hooks = 2;
    for (int i = 0; i < flameTableNameCount; i++, hooks++)
        RenderHook(flameTableNames[i].name);
    return hooks;
}

// --- View-model kick and the testing toggles --------------------------------------------------

void Flame_ApplyViewKick(FlameViewKick *view)
{
    if (!flame_kick_offset)
        return;
    const float *kick = flame_kick_offset->current.vector;
    const float dt = static_cast<float>(view->frameMsec);
    if (view->firing)
    {
        const float speed = Dvar_GetFloat(flame_kick_speed);
        for (int i = 0; i < 3; i++)
        {
            // The offset builds up in proportion to frame time, and the division turns
            // milliseconds into seconds. A kick of 2 at speed 5 over a 16 ms frame adds 0.16.
            view->offset[i] += kick[i] * speed * dt / 1000.0f;
            // Magnitudes are compared so that a negative kick is capped in the same way as a
            // positive one.
            if (std::fabs(view->offset[i]) > std::fabs(kick[i]))
                view->offset[i] = kick[i];
        }
    }
    else
    {
        const float speed = Dvar_GetFloat(flame_kick_recover_speed);
        for (int i = 0; i < 3; i++)
        {
            // Recovery steps against the kick until the magnitude grows, which means the offset
            // has passed zero. With a step of 0.16, an offset of 0.1 first becomes -0.06, and the
            // next step would reach -0.22, so it is set to 0.
            const float before = std::fabs(view->offset[i]);
            view->offset[i] -= kick[i] * speed * dt / 1000.0f;
            if (std::fabs(view->offset[i]) > before)
                view->offset[i] = 0.0f;
        }
    }
    // Turns the offset from view axes into world space. The whole offset is added and not just its
    // change, so origin must arrive without the previous frame's kick.
    for (int i = 0; i < 3; i++)
        view->origin[i] += view->offset[0] * view->axis[0][i] + view->offset[1] * view->axis[1][i] +
                           view->offset[2] * view->axis[2][i];
}

void Flame_ToggleUseDvars()
{
    // The switch goes through the command buffer, so the dvar changes when that command runs and
    // not during this call.
    Cbuf_InsertText(0, Dvar_GetBool(flame_use_dvars) ? "flame_use_dvars 0" : "flame_use_dvars 1");
}

void Flame_ToggleTest() { Cbuf_InsertText(0, Dvar_GetBool(flame_test) ? "flame_test 0" : "flame_test 1"); }
