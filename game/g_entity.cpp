// The entity array: allocation with its free list and reuse delay, release
// with everything that hangs on an entity, temporary event entities, the two
// reserved rings, entity events and the game's random numbers.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"

#include "ai/ai.h"
#include "animation/animation.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_error.h"
#include "universal/com_math.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "vehicles/vehicles.h"

#include <cstdlib>
#include <cstring>

// Each record in g_entities is unissued (at or past level.num_entities), in use, or on the free
// list threaded through nextFree. G_FreeEntity appends at lastFreeEntity and G_Spawn takes from
// firstFreeEntity, so the front is the oldest release and the only one whose age needs testing.
// While a record is on the list, its lastEventTime holds the time of release. The two reserved
// rings bypass the list and reuse their slots through cursors in level.
GameLevel level;
gentity g_entities[MAX_GENTITIES];
GameClient g_clients[MAX_GAME_CLIENTS];

gentity *G_EntityForNumber(int number)
{
    // A bad number is a drop-level error here, while G_EntityByNumber answers it with null for
    // callers that can go on without an entity.
    if (number < 0 || number >= MAX_GENTITIES)
        Com_RaiseError(ERR_DROP, "\025G_EntityForNumber: entity number %i out of range", number);
    return &g_entities[number];
}

// Pointer subtraction counts whole records, so &g_entities[5] gives 5. The pointer must lie inside
// g_entities, as nothing here checks it.
int G_EntityNumber(const gentity *ent) { return static_cast<int>(ent - g_entities); }

gentity *G_EntityByNumber(int number)
{
    if (number < 0 || number >= MAX_GENTITIES)
        return nullptr;
    return &g_entities[number];
}

// Sets only these few fields and relies on the rest being zero already, which the memset in
// G_FreeEntity provides for a reused record. Resetting lastEventTime matters because it still
// holds the release time.
void G_InitEntityRecord(gentity *ent)
{
    ent->nextFree = nullptr;
    ent->r.inUse = 1;
    Scr_StringAddRef(scr_const.noclass, 0);
    ent->classname = scr_const.noclass;
    ent->s.number = G_EntityNumber(ent);
    ent->lastEventTime = 0;
    ent->birthtime = level.time;
    ent->releaseAfterEvent = 0;
}

void G_PrintEntityList()
{
    for (int i = 0; i < level.num_entities; i++)
    {
        const gentity &ent = g_entities[i];
        const char *classname = ent.classname ? Scr_StringText(ent.classname, 0) : "";
        Com_PrintToChannel(CON_CHANNEL_SERVER, "%4i: '%s', origin: %f %f %f\n", i, classname ? classname : "",
                           ent.r.currentOrigin[0], ent.r.currentOrigin[1], ent.r.currentOrigin[2]);
    }
}

// The array grows while the oldest freed record is younger than the reuse
// delay; once every slot has been handed out, the oldest freed record comes
// back at once.
gentity *G_Spawn()
{
    gentity *ent = level.firstFreeEntity;
    // A record freed at time 10000 is passed over until level.time reaches 10000 +
    // ENTITY_REUSE_DELAY_MS, unless the array is full.
    if (ent && (level.time - ent->lastEventTime >= ENTITY_REUSE_DELAY_MS || level.num_entities >= MAX_SPAWNED_ENTITIES))
    {
        level.firstFreeEntity = ent->nextFree;
        // The tail must be cleared along with the head. With a stale tail, G_FreeEntity would
        // chain the next record behind one in use and leave firstFreeEntity null, losing it to
        // G_Spawn.
        if (!level.firstFreeEntity)
            level.lastFreeEntity = nullptr;
    }
    else
    {
        // With the array full, the test above accepts a free record of whatever age, so this is
        // reached only when the free list is empty too.
        if (level.num_entities >= MAX_SPAWNED_ENTITIES)
        {
            G_PrintEntityList();
            Com_RaiseError(ERR_DROP, "\025G_Spawn: no free entities");
        }
        ent = &g_entities[level.num_entities];
        level.num_entities++;
        // The server is given the entity count, so it has to be told each time the array grows;
        // reusing a record leaves the count as it was.
        SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
    }
    G_InitEntityRecord(ent);
    return ent;
}

void G_FreeEntitySkeleton(gentity *ent) { DObj_FreeForServerEntity(G_EntityNumber(ent)); }

// The flags on the entity gate the scans, so an entity that nothing refers to costs no walk over
// the array. Code that makes another record refer to this one must set the matching flag, or the
// reference outlives the entity.
void G_ClearEntityReferences(gentity *ent)
{
    const int number = G_EntityNumber(ent);
    if (ent->flags & FL_TURRET_OWNER)
    {
        for (int i = 0; i < level.num_entities; i++)
        {
            gentity &other = g_entities[i];
            // The owner is compared through its handle, so this has to run before G_FreeEntity
            // calls EntHandle_ClearAll, after which the handle would yield null.
            if (other.r.inUse && other.s.eType == ET_MOUNTED_MG && EntHandle_Target(other.r.ownerNum) == ent)
            {
                other.active = 0;
                other.releaseAfterEvent = 1;
                break;
            }
        }
    }
    if (ent->flags & FL_GROUND_SUPPORT)
    {
        for (int i = 0; i < level.num_entities; i++)
        {
            gentity &other = g_entities[i];
            // groundEntityNum is a plain number, not a handle, so clearing the handle ring does
            // not reset it.
            if (other.r.inUse && other.s.groundEntityNum == number)
                other.s.groundEntityNum = ENTITYNUM_NONE;
        }
    }
    if (ent->flags & FL_CURSOR_HINT_TARGET)
    {
        for (int i = 0; i < MAX_GAME_CLIENTS; i++)
        {
            gentity &player = g_entities[i];
            if (player.r.inUse && player.client && player.client->ps.cursorHintEntIndex == number)
                player.client->ps.cursorHintEntIndex = ENTITYNUM_NONE;
        }
    }
    if (ent->flags & FL_MISSILE_ATTRACTORS)
        Missile_ForgetEntityAttractors(ent);
}

// Teardown reads the record's flags, type and pointers throughout, so all of it has to come before
// the memset. Afterwards only the release time, the use count and the list link are written back.
void G_FreeEntity(gentity *ent)
{
    const int number = G_EntityNumber(ent);
    G_DetachFromParentTag(ent);
    while (ent->firstTagChild)
        G_DetachFromParentTag(ent->firstTagChild);

    SV_RemoveEntityFromWorld(ent);
    Flame_FreeEntityEmitter(number);
    // The tree is fetched from the entity's DObj, so it is reset before G_FreeEntitySkeleton frees
    // that object.
    if (XAnimTree *tree = SV_GetEntityDObjTree(ent))
        XAnim_ResetTree(tree);

    if (ent->actor)
        Actor_Free(ent->actor);
    G_FreeEntitySkeleton(ent);

    if (ent->flags & FL_PATHS_DISCONNECTED)
        Path_ReconnectEntityPaths(ent);

    if (ent->sentient)
        Sentient_Free(ent->sentient);
    else
        G_ClearEntityReferences(ent);

    AI_ForgetEntityNumber(number);
    if (ent->s.eType == ET_ACTOR_CORPSE)
        Corpse_OnEntityFreed(ent);

    if (ent->turret)
        G_FreeTurret(ent);
    if (ent->vehicle)
        VEH_FreeVehicle(ent);

    // Both 0 and -1 mean that there is no body to release.
    if (ent->physicsBody != 0 && ent->physicsBody != -1)
    {
        Phys_ReleaseBody(0, Phys_BodyOfHandle(ent->physicsBody));
        ent->physicsBody = 0;
    }
    if (ent->destructible)
    {
        Destructible_Free(ent->destructible);
        ent->destructible = nullptr;
    }
    if (ent->s.eType == ET_PLAYER_CORPSE)
        G_ReleasePlayerCorpseSlot(ent);

    if (SpawnSystem_CanFollow(ent))
        SpawnSystem_EntityFreed(ent);

    EntHandle_ClearAll(ent);
    if (ent->client)
        Com_PrintToChannel(CON_CHANNEL_CLIENT, "G_FreeEntity: Player %i is being freed.\n", number);

    // The registry node stores the address of each handle. Wiping the record without unlinking
    // these would leave their nodes on the target's ring, and clearing that ring later would write
    // into whatever entity then uses this slot.
    EntHandle_Set(&ent->r.ownerNum, nullptr);
    EntHandle_Set(&ent->missileParent, nullptr);
    EntHandle_Set(&ent->missileTarget, nullptr);

    G_ReleaseEntityScriptState(ent);

    // The count outlives the wipe so that successive uses of a slot can be told apart: a record
    // freed with 4 comes back with 5.
    const int useCount = ent->useCount;
    std::memset(ent, 0, sizeof(*ent));
    ent->lastEventTime = level.time;
    // Lower-numbered slots stay off the free list, so G_Spawn cannot hand them out again after a
    // release.
    if (number >= ENTITYNUM_FIRST_GENERAL)
    {
        if (level.lastFreeEntity)
            level.lastFreeEntity->nextFree = ent;
        else
            level.firstFreeEntity = ent;
        level.lastFreeEntity = ent;
    }
    ent->useCount = useCount + 1;
}

// --- Events -------------------------------------------------------------------------

void G_QueueEntityEvent(gentity *ent, int event, int eventParm)
{
    if (ent->client)
    {
        PlayerNetState &ps = ent->client->ps;
        // The last four events are kept, and a fifth overwrites the oldest. The sequence wraps at
        // 256, a multiple of four, so slot order survives the wrap: sequence 255 uses slot 3, and
        // the next, 0, uses slot 0.
        const int slot = ps.eventSequence & 3;
        ps.events[slot] = event;
        ps.eventParms[slot] = eventParm;
        ps.eventSequence = (ps.eventSequence + 1) & 0xFF;
    }
    else
    {
        EntityNetState &s = ent->s;
        const int slot = s.eventSequence & 3;
        s.events[slot] = event;
        s.eventParms[slot] = eventParm;
        s.eventSequence = (s.eventSequence + 1) & 0xFF;
    }
    ent->lastEventTime = level.time;
    ent->r.eventTime = level.time;
}

gentity *G_SpawnEventEntity(const float *point, int event)
{
    gentity *ent = G_Spawn();
    // The event number is carried in the entity type itself, as an offset from ET_EVENTS, not in
    // the event queue.
    ent->s.eType = ET_EVENTS + event;
    Scr_StringRelease(0, ent->classname);
    Scr_StringAddRef(scr_const.tempEntity, 0);
    ent->classname = scr_const.tempEntity;
    ent->lastEventTime = level.time;
    ent->r.eventTime = level.time;
    ent->releaseAfterEvent = 1;
    float snapped[3];
    for (int axis = 0; axis < 3; axis++)
        snapped[axis] = static_cast<float>(Math_TruncateToInt(point[axis]));
    G_SetEntityOrigin(ent, snapped);
    SV_AddEntityToWorld(ent);
    return ent;
}

void G_PlaySoundAliasAtPoint(const float *point, uint16_t soundIndex)
{
    // Index 0 means no sound, and returning here avoids spending an entity on it.
    if (!soundIndex)
        return;
    gentity *ent = G_SpawnEventEntity(point, EV_SOUND_ALIAS);
    ent->s.eventParm = soundIndex;
}

void G_PlaySoundAliasByName(int entityNum, const char *aliasName)
{
    if (entityNum < 0 || entityNum >= MAX_GENTITIES)
        return;
    const uint16_t index = G_SoundConfigIndex(aliasName);
    if (index)
        G_QueueEntityEvent(&g_entities[entityNum], EV_SOUND_ALIAS, index);
}

void G_PlaySoundAliasAsMaster(gentity *ent, uint16_t soundIndex)
{
    if (soundIndex)
        G_QueueEntityEvent(ent, EV_SOUND_ALIAS_AS_MASTER, soundIndex);
}

// --- The reserved rings ----------------------------------------------------------------

namespace
{
// The next slot of a ring of eight, freed first when still in use, set up as
// G_Spawn sets a record up; its teleport bit flips so that clients see a new
// object in the same slot.
gentity *SpawnRingEntity(int first, int32_t *cursor)
{
    // The mask needs a ring size that is a power of two. With eight slots, cursor 7 gives slot 7
    // and then wraps to 0.
    const int slot = *cursor & (ENTITY_RING_SIZE - 1);
    *cursor = (slot + 1) % ENTITY_RING_SIZE;
    gentity *ent = &g_entities[first + slot];
    // Read before G_FreeEntity, which zeroes the record and would lose the bit to be flipped.
    const int oldFlags = ent->s.lerp.eFlags;
    if (ent->r.inUse)
        G_FreeEntity(ent);
    G_InitEntityRecord(ent);
    ent->s.lerp.eFlags = (oldFlags & 0x2) ^ 0x2;
    return ent;
}
}  // namespace

gentity *G_SpawnCloneRingEntity()
{
    gentity *ent = SpawnRingEntity(ENTITYNUM_CLONE_RING, &level.cloneRingCursor);
    // If the slot was in use with count 3, freeing it made that 4, and 5 is sent, so the value
    // differs from the previous clone's.
    ent->s.lerp.useCount = ent->useCount + 1;
    return ent;
}

gentity *G_SpawnCorpseRingEntity() { return SpawnRingEntity(ENTITYNUM_CORPSE_RING, &level.corpseRingCursor); }

// --- Random numbers ------------------------------------------------------------------------

namespace
{
// This fits a rand() of 31 bits; a smaller RAND_MAX would squeeze the scaled results toward the
// low end of their ranges.
constexpr double RAND_SCALE = 1.0 / 2147483648.0;  // rand() / 2^31
}

float G_RandomFloat() { return static_cast<float>(std::rand() * RAND_SCALE); }

int G_RandomInt() { return std::rand(); }

float G_RandomFloatInRange(float min, float max)
{
    return min + static_cast<float>((static_cast<double>(max) - min) * std::rand() * RAND_SCALE);
}

// The product is formed in 64 bits and shifted down by 31, so max itself is not returned when min
// is below it. For 10 to 20, a rand() of 1073741824 gives 10 + 5 = 15, and the largest,
// 2147483647, gives 19. Equal bounds return min.
int G_RandomIntInRange(int min, int max)
{
    const int64_t span = static_cast<int64_t>(max) - min;
    return static_cast<int>(min + (span * std::rand() >> 31));
}

// Maps a rand() of 0 to -1 and 1073741824, the middle of the range, to 0.
float G_RandomSignedUnit() { return static_cast<float>(2.0 * std::rand() * RAND_SCALE - 1.0); }
