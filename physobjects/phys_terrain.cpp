// The broadphase's view of what is not a body: the static world's brushes
// and triangle groups in a box, the dynamic entities resting there and the
// character bodies, each wrapped into a temporary instance of the pass's
// scratch; and the auto-activation callbacks of those pieces.
#include "physobjects/phys_obj_local.h"

#include "universal/sys_services.h"

#include <cstring>
#include <mutex>

namespace
{
constexpr int32_t PHYS_TERRAIN_DYNENT_CAPACITY = 4096;
constexpr int32_t PHYS_ACTIVATION_CAPACITY = 10;
constexpr int32_t PHYS_CONTENTS_WORLD = 0x280ec93;
constexpr int32_t PHYS_CONTENTS_WORLD_WIDE = 0x280ee93;
constexpr uint32_t PHYS_PIECE_FLAGS = 4;
constexpr uint32_t PHYS_GROUP_FLAGS = 8;
constexpr uint32_t PHYS_CLIENT_ENTITY_MASK = 2;
constexpr int32_t PHYS_PROFILE_STATIC_WORLD = 1;
constexpr int32_t PHYS_PROFILE_DYNENTS = 2;
// Shape ids of the world's pieces, apart from the bodies' ids, so that the
// GJK cache of a pair survives from one pass to the next.
constexpr uint32_t PHYS_BRUSH_SHAPE_IDS = 0x80000000u;
constexpr uint32_t PHYS_PARTITION_SHAPE_IDS = 0xc0000000u;

struct ActivationQueue
{
    int32_t entities[PHYS_ACTIVATION_CAPACITY];
    int32_t count;
};
ActivationQueue activationQueue;

class dynamic_ent_aa : public phys_auto_activate_callback
{
public:
    void activate(bp_geom_inst *, void *) override {}
};

class destructible_ent_aa : public phys_auto_activate_callback
{
public:
    void activate(bp_geom_inst *, void *user) override
    {
        Sys_AcquireLock(CRITSECT_DESTRUCTIBLE_AA);
        if (user && activationQueue.count < PHYS_ACTIVATION_CAPACITY)
            activationQueue.entities[activationQueue.count++] = *static_cast<const int32_t *>(user);
        Sys_ReleaseLock(CRITSECT_DESTRUCTIBLE_AA);
    }
};

class standard_query : public broad_phase_terrain_query_callback
{
public:
    void query(const float mins[3], const float maxs[3], uint32_t flags, bp_query_result *result) override
    {
        Phys_TerrainQuery(mins, maxs, flags, result);
    }
};

// One open-addressed table for both caches: a slot is in use when it holds
// the current generation.
constexpr int32_t QUERY_CACHE_SLOTS = 8192;
constexpr int32_t QUERY_CACHE_MAX_RECORDS = 4096;
struct QueryCacheSlot
{
    const void *key;
    void *record;
    uint32_t generation;
    bool group;
};
QueryCacheSlot queryCache[QUERY_CACHE_SLOTS];
int32_t queryCacheCount;
uint32_t queryCacheGeneration = 1;
const uint8_t *queryCacheScratch;
std::mutex queryCacheLock;

// Starts a new generation when the scratch is another than the cached
// records were carved from.  Called with the lock held.
void CheckCacheScratch()
{
    const uint8_t *start = bp_env_singleton ? bp_env_singleton->scratch.start : nullptr;
    if (start == queryCacheScratch)
        return;
    queryCacheScratch = start;
    queryCacheGeneration++;
    queryCacheCount = 0;
}

uint32_t SlotOf(const void *key, bool group)
{
    const auto word = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(key));
    return ((word >> 4) * 2654435761u + (group ? 1u : 0u)) % static_cast<uint32_t>(QUERY_CACHE_SLOTS);
}

void *FindCached(const void *key, bool group)
{
    std::lock_guard<std::mutex> hold(queryCacheLock);
    CheckCacheScratch();
    for (uint32_t i = SlotOf(key, group), n = 0; n < static_cast<uint32_t>(QUERY_CACHE_SLOTS);
         i = (i + 1) % QUERY_CACHE_SLOTS, n++)
    {
        const QueryCacheSlot &slot = queryCache[i];
        if (slot.generation != queryCacheGeneration)
            return nullptr;
        if (slot.key != key || slot.group != group)
            continue;
        // Only what the pass's scratch still holds.
        const auto *record = static_cast<const uint8_t *>(slot.record);
        const bp_env *env = bp_env_singleton;
        if (!env || record < env->scratch.start || record >= env->scratch.cursor)
            return nullptr;
        return slot.record;
    }
    return nullptr;
}

void Cache(const void *key, void *record, bool group)
{
    std::lock_guard<std::mutex> hold(queryCacheLock);
    CheckCacheScratch();
    // A full table leaves later records uncached: they are made anew.
    if (queryCacheCount >= QUERY_CACHE_MAX_RECORDS)
        return;
    for (uint32_t i = SlotOf(key, group);; i = (i + 1) % QUERY_CACHE_SLOTS)
    {
        QueryCacheSlot &slot = queryCache[i];
        if (slot.generation == queryCacheGeneration && (slot.key != key || slot.group != group))
            continue;
        if (slot.generation != queryCacheGeneration)
            queryCacheCount++;
        slot = {key, record, queryCacheGeneration, group};
        return;
    }
}

dynamic_ent_aa dynamicEntActivation;
destructible_ent_aa destructibleEntActivation;
standard_query standardQuery;

int32_t SurfaceTypeOfMaterial(int32_t material)
{
    if (material < 0 || material >= cm.numMaterials || !cm.materials)
        return 0;
    return static_cast<int32_t>((static_cast<uint32_t>(cm.materials[material].surfaceFlags) >> 20) & 31u);
}

// A piece of the pass's scratch, or null when the scratch is full.
bp_world_piece *NewPiece()
{
    auto *piece = static_cast<bp_world_piece *>(Phys_ScratchAlloc(sizeof(bp_world_piece)));
    if (piece)
        std::memset(static_cast<void *>(piece), 0, sizeof(*piece));
    return piece;
}

void LinkPiece(bp_query_result *result, bp_world_piece *piece)
{
    piece->slot_next[result->slot] = result->pieces;
    result->pieces = piece;
    result->user[0] = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(result->user[0]) + 1);
    result->mask |= piece->mask;
}

// A static piece over its shape: the world's fixed body, placed by the identity.
void AddWorldPiece(bp_query_result *result, bp_world_piece *piece, gjk_base_t *shape, uint32_t shapeId)
{
    // The engine measures contacts in the frame of the piece's body: the
    // fixed body's, which stands at the identity.
    piece->owner = phys_world_fixed_body();
    // World pieces are placed by the identity; the engine never writes a
    // piece's world placement while its compose flag is clear.
    piece->local = &physIdentityFrame;
    piece->world = const_cast<phys_frame *>(&physIdentityFrame);
    piece->pose = phys_body_pose(piece->owner);
    piece->shape = shape;
    piece->shape_id = shapeId;
    shape->id = shapeId;
    piece->material = shape->surfaceType;
    piece->reserved = 0;
    piece->mask = 1;
    piece->flags = PHYS_PIECE_FLAGS;
    Phys_UpdateInstanceBounds(piece);
    LinkPiece(result, piece);
}

// A piece of a placed shape carried by a body: the shape's box at its
// world placement, group word `mask`.
bp_world_piece *NewPlacedPiece(gjk_base_t *shape, phys_body *body, const phys_frame *relative, phys_frame *world,
                               const phys_frame *bodyTransform, uint32_t mask)
{
    bp_world_piece *piece = NewPiece();
    if (!piece)
        return nullptr;
    if (!shape->id)
        shape->id = Phys_NewShapeId();
    piece->owner = body;
    piece->local = relative;
    piece->world = world;
    piece->pose = bodyTransform;
    piece->shape = shape;
    piece->shape_id = shape->id;
    piece->material = shape->surfaceType;
    piece->reserved = 0;
    piece->mask = mask;
    Phys_UpdateInstanceBounds(piece);
    return piece;
}

// The pieces of a placed geometry: a group of one member per child of a
// geometry list when asked for, else one instance (of the list's first
// child for a list).  With a callback the instance or group is a trigger of
// it.  Nothing is listed when the scratch cannot hold every piece.
void AddPlacedGeometry(gjk_base_t *geometry, bool asGroup, phys_body *body, const phys_frame *relative,
                       phys_frame *world, const phys_frame *bodyTransform, uint32_t mask,
                       phys_auto_activate_callback *callback, void *callbackUser, bp_query_result *result)
{
    if (!geometry)
        return;
    const bool list = geometry->shape_type() == GJK_SHAPE_GEOM_LIST;
    gjk_base_t *single = list ? static_cast<gjk_geom_list_t *>(geometry)->firstChild : geometry;
    if (!single)
        return;
    if (!asGroup || !list)
    {
        bp_world_piece *piece = NewPlacedPiece(single, body, relative, world, bodyTransform, mask);
        if (!piece)
            return;
        piece->flags = callback ? PHYS_PIECE_FLAGS | BP_ENTRY_TRIGGER : PHYS_PIECE_FLAGS;
        piece->callback = callback;
        piece->callback_argument = callbackUser;
        LinkPiece(result, piece);
        return;
    }
    auto *group = static_cast<bp_group *>(Phys_ScratchAlloc(sizeof(bp_group)));
    if (!group)
        return;
    std::memset(static_cast<void *>(group), 0, sizeof(*group));
    bp_geom_inst **tail = &group->members;
    for (gjk_base_t *child = static_cast<gjk_geom_list_t *>(geometry)->firstChild; child; child = child->next)
    {
        bp_world_piece *member = NewPlacedPiece(child, body, relative, world, bodyTransform, mask);
        if (!member)
            return;  // the group was never linked: the scratch drops it
        member->flags = BP_ENTRY_MEMBER;
        *tail = member;
        tail = reinterpret_cast<bp_geom_inst **>(&member->awake_next);
        group->mask |= member->mask;
        for (int j = 0; j < 3; j++)
        {
            const bool firstMember = group->members == member;
            group->mins[j] = firstMember || member->mins[j] < group->mins[j] ? member->mins[j] : group->mins[j];
            group->maxs[j] = firstMember || member->maxs[j] > group->maxs[j] ? member->maxs[j] : group->maxs[j];
        }
    }
    group->flags = callback ? PHYS_GROUP_FLAGS | BP_GROUP_ASLEEP : PHYS_GROUP_FLAGS;
    group->callback = callback;
    group->callback_argument = callbackUser;
    group->slot_next[result->slot] = result->groups;
    result->groups = group;
    result->user[1] = reinterpret_cast<void *>(reinterpret_cast<uintptr_t>(result->user[1]) + 1);
    result->mask |= group->mask;
}

void AddStaticWorld(const float mins[3], const float maxs[3], uint32_t flags, bp_query_result *result)
{
    static_colgeom_visitor_t visitor;
    visitor.reset();
    const int32_t contents = (flags & PHYS_QUERY_WIDE) ? PHYS_CONTENTS_WORLD_WIDE : PHYS_CONTENTS_WORLD;
    Phys_ProfileBegin(PHYS_PROFILE_STATIC_WORLD);
    Phys_VisitStaticWorldInBox(&visitor, mins, maxs, contents);
    Phys_ProfileEnd(PHYS_PROFILE_STATIC_WORLD);

    for (int32_t i = 0; i < visitor.brushCount; i++)
    {
        const auto *brush = static_cast<const ClipBrush *>(visitor.brushes[i]);
        // A brush without its hull has nothing to collide with.
        if (brush->numVerts <= 0 || !brush->verts)
            continue;
        bp_world_piece *piece = NewPiece();
        if (!piece)
            return;
        const int32_t surfaceType = SurfaceTypeOfMaterial(brush->axialMaterialNum[0][0]);
        gjk_brush_t *shape =
            Phys_CreateBrushGeom(brush->verts, brush->numVerts, const_cast<ClipBrush *>(brush), surfaceType, true);
        // A full scratch leaves the piece out.
        if (!shape)
            return;
        shape->sourceBrush = brush;
        AddWorldPiece(result, piece, shape, PHYS_BRUSH_SHAPE_IDS | static_cast<uint32_t>(brush - cm.brushes));
    }

    for (int32_t i = 0; i < visitor.groupCount; i++)
    {
        const auto *leaf = static_cast<const CollisionAabbTree *>(visitor.groups[i]);
        const int32_t index = leaf->childOrPartition;
        if (index < 0 || index >= cm.numPartitions)
            continue;
        const CollisionPartition *partition = &cm.partitions[index];
        if (partition->indexCount <= 0 || partition->firstIndex < 0 ||
            partition->firstIndex + partition->indexCount > cm.numPartitionIndices)
            continue;
        bp_world_piece *piece = NewPiece();
        if (!piece)
            return;
        gjk_partition_t *shape = Phys_CreatePartitionGeom(
            cm.verts, cm.partitionIndices + partition->firstIndex, partition->indexCount,
            const_cast<CollisionPartition *>(partition), SurfaceTypeOfMaterial(leaf->materialNum), true);
        if (!shape)
            return;
        shape->sourcePartition = partition;
        AddWorldPiece(result, piece, shape, PHYS_PARTITION_SHAPE_IDS | static_cast<uint32_t>(index));
    }
}

void AddDynamicEntities(const float mins[3], const float maxs[3], uint32_t flags, bp_query_result *result)
{
    static thread_local const void *listed[PHYS_TERRAIN_DYNENT_CAPACITY];
    for (int32_t kind = 0; kind < 2; kind++)
    {
        Phys_ProfileBegin(PHYS_PROFILE_DYNENTS);
        const int32_t count = DynEnt_QueryTreeBox(kind, mins, maxs, listed, PHYS_TERRAIN_DYNENT_CAPACITY);
        Phys_ProfileEnd(PHYS_PROFILE_DYNENTS);
        for (int32_t i = 0; i < count; i++)
            Phys_QueryAddDynEnt(kind, listed[i], flags, result);
    }
}

void AddCharacterBodies(bp_query_result *result)
{
    for (PhysBody *record : physBodies.characterSlots)
    {
        if (!record || !record->geometry || !record->body)
            continue;
        bp_world_piece *piece = NewPlacedPiece(record->geometry, record->body, &record->localFrame,
                                               &record->geometryTransform, phys_body_pose(record->body), 2);
        if (!piece)
            return;
        piece->flags = PHYS_PIECE_FLAGS;
        LinkPiece(result, piece);
    }
}
}  // namespace

phys_auto_activate_callback *Phys_DynEntActivation() { return &dynamicEntActivation; }
phys_auto_activate_callback *Phys_DestructibleActivation() { return &destructibleEntActivation; }

void Phys_UpdateInstanceBounds(bp_geom_inst *instance)
{
    if ((instance->flags & BP_ENTRY_COMPOSE) && instance->world && instance->pose && instance->local)
        Phys_MultiplyTransforms(instance->local, instance->pose, instance->world);
    instance->shape->world_bounds(instance->world, instance->mins, instance->maxs);
    const float *d = instance->owner ? instance->owner->sweep_delta : nullptr;
    for (int j = 0; j < 3; j++)
    {
        const float step = d ? d[j] : 0.0f;
        const float lo = instance->mins[j] + step;
        const float hi = instance->maxs[j] + step;
        instance->mins[j] = (lo < instance->mins[j] ? lo : instance->mins[j]) - BP_BOUNDS_MARGIN;
        instance->maxs[j] = (hi > instance->maxs[j] ? hi : instance->maxs[j]) + BP_BOUNDS_MARGIN;
    }
}

void Phys_TerrainQuery(const float mins[3], const float maxs[3], uint32_t flags, bp_query_result *result)
{
    result->pieces = nullptr;
    result->groups = nullptr;
    result->user[0] = nullptr;
    result->user[1] = nullptr;
    result->mask = 0;
    if (flags & PHYS_QUERY_STATIC_WORLD)
        AddStaticWorld(mins, maxs, flags, result);
    if (physGlob.dvars.entityCollision && !Dvar_GetBool(physGlob.dvars.entityCollision))
        return;
    if (flags & PHYS_QUERY_DYNENTS)
        AddDynamicEntities(mins, maxs, flags, result);
    // Client-side entities: the server never fills their tree, so there is
    // nothing to list.
    if (!(flags & PHYS_QUERY_WIDE))
        AddCharacterBodies(result);
}

int32_t Phys_TerrainQueryInstanceCount(const bp_query_result *result)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(result->user[0]));
}

void Phys_InstallTerrainQuery() { bp_env_set_terrain_query(&standardQuery); }

void Phys_ClearTerrainQueryCaches()
{
    std::lock_guard<std::mutex> hold(queryCacheLock);
    queryCacheGeneration++;
    queryCacheCount = 0;
    queryCacheScratch = bp_env_singleton ? bp_env_singleton->scratch.start : nullptr;
}

bp_world_piece *Phys_FindCachedQueryPiece(const void *key)
{
    return static_cast<bp_world_piece *>(FindCached(key, false));
}

bp_group *Phys_FindCachedQueryGroup(const void *key) { return static_cast<bp_group *>(FindCached(key, true)); }

void Phys_CacheQueryPiece(const void *key, bp_world_piece *piece) { Cache(key, piece, false); }

void Phys_CacheQueryGroup(const void *key, bp_group *group) { Cache(key, group, true); }

void Phys_ResetActivationQueue() { activationQueue.count = 0; }

int32_t Phys_ActivationQueueCount() { return activationQueue.count; }

int32_t Phys_TerrainQueryGroupCount(const bp_query_result *result)
{
    return static_cast<int32_t>(reinterpret_cast<uintptr_t>(result->user[1]));
}

void Phys_QueryAddClientEntity(phys_body *body, const PhysClientEntity *entity, const phys_frame *relative,
                               const phys_frame *world, const phys_frame *bodyTransform, bp_query_result *result,
                               uint32_t flags)
{
    const bool asGroup = Phys_CountClientEntityPieces(0, &entity->state) >= 2;
    gjk_base_t *geometry = Phys_BuildClientEntityGeometry(0, &entity->state, true);
    const bool trigger = entity->destructible != 0 && (flags & PHYS_QUERY_WIDE);
    AddPlacedGeometry(geometry, asGroup, body, relative, const_cast<phys_frame *>(world), bodyTransform,
                      PHYS_CLIENT_ENTITY_MASK, trigger ? &destructibleEntActivation : nullptr,
                      trigger ? const_cast<PhysClientEntity *>(entity) : nullptr, result);
}
