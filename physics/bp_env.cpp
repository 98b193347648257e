// The broadphase environment: its creation in the world's block, the entry,
// link and cache pools, the awake list and the material-pair table.
#include "physics/phys_local.h"

#include <cstring>

// Both pointers are set together once creation has fully succeeded, and shutdown nulls them again.
// The allocators return null without an environment; freeing an item and setting a callback need
// an existing one.
bp_env *bp_env_singleton;
bp_sap *bp_sap_singleton;

void bp_env_params_clear(bp_env_params *params) { std::memset(params, 0, sizeof(*params)); }

void bp_env_add_layout(const bp_env_params *params, phys_memory_layout *layout)
{
    // Sizes and alignments repeat those used when the items are carved or taken below, for example
    // 4 for bp_env and 16 for geoms, so a change in one place needs the same change in the other.
    // Sap caches and sap pairs share one limit.
    const phys_layout_row rows[] = {
        {sizeof(bp_env), 4, 1, 0},
        {sizeof(bp_gjk_cache), 16, static_cast<uint32_t>(params->max_gjk_cache), 1},
        {sizeof(bp_geom_inst), 16, static_cast<uint32_t>(params->max_geoms), 1},
        {sizeof(bp_object), 16, static_cast<uint32_t>(params->max_objects), 1},
        {sizeof(bp_link), 4, static_cast<uint32_t>(params->max_links), 1},
        {sizeof(bp_sap), 4, 1, 0},
        {sizeof(bp_sap_box), 4, static_cast<uint32_t>(params->max_sap_boxes), 1},
        {sizeof(bp_sap_cache), 16, static_cast<uint32_t>(params->max_sap_pairs), 1},
        {sizeof(bp_sap_pair), 4, static_cast<uint32_t>(params->max_sap_pairs), 1},
    };
    for (const phys_layout_row &row : rows)
    {
        // Rows go behind whatever the layout already holds; the bound keeps the write inside its
        // array.
        if (layout->row_count < PHYS_LAYOUT_MAX_ROWS)
            layout->rows[layout->row_count++] = row;
    }
}

namespace
{
void Bp_PoolInit(phys_pool *pool, phys_memory_block *block)
{
    pool->free = nullptr;
    pool->live = nullptr;
    pool->count = 0;
    pool->block = block;
}

// The entry before which the list holds entry (null: not on the list).
bp_entry **Bp_FindAwakeSlot(bp_entry *entry)
{
    // Walks the addresses of the links instead of the entries, so the head needs no special case:
    // in A, B, C a search for B yields the address of A's awake_next.
    for (bp_entry **slot = &bp_env_singleton->awake; *slot; slot = &(*slot)->awake_next)
    {
        if (*slot == entry)
            return slot;
    }
    return nullptr;
}

// The entry must not be on the list yet, since a second push would overwrite its link and count it
// twice. Pushing at the front puts new entries ahead of those an update wave is already working
// on.
void Bp_PushAwake(bp_entry *entry)
{
    entry->awake_next = bp_env_singleton->awake;
    bp_env_singleton->awake = entry;
    bp_env_singleton->awake_count++;
}
}  // namespace

bool bp_env_create(const bp_env_params *params, phys_memory_block *block)
{
    // Cleared first, so a creation that fails halfway leaves no pointer to an earlier environment.
    bp_env_singleton = nullptr;
    bp_sap_singleton = nullptr;
    auto *env = static_cast<bp_env *>(phys_memory_block_carve(block, sizeof(bp_env), 4));
    if (!env)
        return false;
    // The zero fill also yields the empty awake list, the empty cache tree and the unset
    // callbacks.
    std::memset(env, 0, sizeof(*env));
    Bp_PoolInit(&env->caches, block);
    env->max_caches = params->max_gjk_cache;
    Bp_PoolInit(&env->geoms, block);
    Bp_PoolInit(&env->objects, block);
    Bp_PoolInit(&env->links, block);
    env->max_geoms = params->max_geoms;
    env->max_objects = params->max_objects;
    env->max_links = params->max_links;
    auto *sap = static_cast<bp_sap *>(phys_memory_block_carve(block, sizeof(bp_sap), 4));
    if (!sap)
        return false;
    std::memset(sap, 0, sizeof(*sap));
    Bp_PoolInit(&sap->boxes, block);
    Bp_PoolInit(&sap->caches, block);
    Bp_PoolInit(&sap->pairs, block);
    sap->max_pairs = params->max_sap_pairs;
    sap->max_boxes = params->max_sap_boxes;
    bp_env_singleton = env;
    bp_sap_singleton = sap;
    return true;
}

void bp_env_shutdown()
{
    if (bp_env_singleton)
    {
        bp_env *env = bp_env_singleton;
        phys_pool_clear<bp_gjk_cache>(&env->caches);
        phys_pool_clear<bp_geom_inst>(&env->geoms);
        phys_pool_clear<bp_object>(&env->objects);
        phys_pool_clear<bp_link>(&env->links);
        // The tree and the awake list link items of the pools just cleared, so their roots must go
        // too.
        env->cache_root = nullptr;
        env->awake = nullptr;
        env->awake_count = 0;
        env->pair_lists = nullptr;
        std::memset(&env->scratch, 0, sizeof(env->scratch));
    }
    if (bp_sap_singleton)
    {
        bp_sap *sap = bp_sap_singleton;
        phys_pool_clear<bp_sap_box>(&sap->boxes);
        phys_pool_clear<bp_sap_cache>(&sap->caches);
        phys_pool_clear<bp_sap_pair>(&sap->pairs);
        std::memset(sap->heads, 0, sizeof(sap->heads));
        std::memset(sap->tails, 0, sizeof(sap->tails));
        std::memset(sap->lists, 0, sizeof(sap->lists));
    }
    bp_env_singleton = nullptr;
    bp_sap_singleton = nullptr;
}

bp_geom_inst *bp_env_alloc_geom()
{
    bp_env *env = bp_env_singleton;
    if (!env || env->geoms.count >= env->max_geoms)
        return nullptr;
    auto *geom = phys_pool_take<bp_geom_inst>(&env->geoms, 16);
    if (!geom)
        return nullptr;
    // The pool has already set these links. They are kept across the zero fill, which would
    // otherwise cut the pool's chain at this geom.
    bp_geom_inst *prev = geom->prev;
    bp_geom_inst *next = geom->next;
    std::memset(static_cast<void *>(geom), 0, sizeof(*geom));
    geom->prev = prev;
    geom->next = next;
    geom->flags = BP_ENTRY_GEOM | BP_ENTRY_AWAKE;
    Bp_PushAwake(geom);
    return geom;
}

bp_object *bp_env_alloc_object()
{
    bp_env *env = bp_env_singleton;
    if (!env || env->objects.count >= env->max_objects)
        return nullptr;
    auto *object = phys_pool_take<bp_object>(&env->objects, 16);
    if (!object)
        return nullptr;
    bp_object *prev = object->prev;
    bp_object *next = object->next;
    std::memset(static_cast<void *>(object), 0, sizeof(*object));
    object->prev = prev;
    object->next = next;
    // Without BP_ENTRY_GEOM the collision pass treats the entry as a bp_object, so the flag must
    // agree with the real type.
    object->flags = BP_ENTRY_AWAKE;
    Bp_PushAwake(object);
    return object;
}

void bp_env_unlist_awake(bp_entry *entry)
{
    if (!(entry->flags & BP_ENTRY_AWAKE))
        return;
    entry->flags &= ~BP_ENTRY_AWAKE;
    bp_entry **slot = Bp_FindAwakeSlot(entry);
    // An entry may carry the flag yet hang in a chain of members, which uses the same awake_next
    // field. It is not found here, and its link and the count stay as they are.
    if (!slot)
        return;
    *slot = entry->awake_next;
    entry->awake_next = nullptr;
    bp_env_singleton->awake_count--;
}

void bp_env_list_awake(bp_entry *entry)
{
    // Does not test for an entry that is already listed; the caller must ensure it is not.
    entry->flags |= BP_ENTRY_AWAKE;
    Bp_PushAwake(entry);
}

void bp_env_free_geom(bp_geom_inst *geom)
{
    if (!geom)
        return;
    // Must come before the return to the pool, or the awake list would keep a link to a recycled
    // geom.
    bp_env_unlist_awake(geom);
    phys_pool_return(&bp_env_singleton->geoms, geom);
}

void bp_env_free_geom_chain(bp_geom_inst *first)
{
    while (first)
    {
        // Read before the geom goes back to its pool, which may reuse its memory. The chain runs
        // through awake_next, so these geoms must be members and not entries of the awake list.
        auto *following = static_cast<bp_geom_inst *>(first->awake_next);
        phys_pool_return(&bp_env_singleton->geoms, first);
        first = following;
    }
}

void bp_env_free_object(bp_object *object)
{
    if (!object)
        return;
    bp_env_unlist_awake(object);
    // Only the object itself goes back; its member geoms are left alone.
    phys_pool_return(&bp_env_singleton->objects, object);
}

bp_link *bp_env_alloc_link()
{
    if (!bp_env_singleton || bp_env_singleton->links.count >= bp_env_singleton->max_links)
        return nullptr;
    bp_link *link = phys_pool_take<bp_link>(&bp_env_singleton->links, 4);
    if (link)
    {
        // Null ends make a new link harmless: the collision pass skips a link until both are set.
        link->first = nullptr;
        link->second = nullptr;
        link->chain = nullptr;
    }
    return link;
}

void bp_env_free_link(bp_link *link)
{
    if (link)
        phys_pool_return(&bp_env_singleton->links, link);
}

void bp_env_free_link_chain(bp_link *first)
{
    while (first)
    {
        bp_link *following = first->chain;
        bp_env_free_link(first);
        first = following;
    }
}

bp_material_pair *bp_env_material_pair(int32_t a, int32_t b)
{
    // Valid ids run from 0 to BP_MATERIAL_IDS - 1; anything else gives null, so callers must test
    // the result.
    if (!bp_env_singleton || a < 0 || b < 0 || a >= BP_MATERIAL_IDS || b >= BP_MATERIAL_IDS)
        return nullptr;
    return &bp_env_singleton->materials[bp_material_index(a, b)];
}

void bp_env_set_terrain_query(broad_phase_terrain_query_callback *callback)
{
    // With a null callback the collision pass skips its terrain queries.
    bp_env_singleton->terrain_query = callback;
}

void bp_env_set_material_callback(bp_material_callback callback) { bp_env_singleton->material_callback = callback; }
