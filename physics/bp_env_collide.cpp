// The collision pass of a substep: the broadphase update over the awake
// entries (swept boxes, clusters, one terrain query per cluster, triggers and
// sleeping groups), pair links and sweep-and-prune pairs, a GJK cache node
// per candidate, the narrowphase with its manifolds, and their filing under
// the world's body pairs.  The pass's jobs run at once on the calling
// thread: the gathering appends pairs and runs activation callbacks without
// the locks that worker threads would need.
#include "physics/phys_local.h"

#include <cstring>

namespace
{
// Sections nest: 6 and 8 to 13 lie inside 5, while 23, 19 and 20 run after 5 has ended. Each early
// return must close the sections it has opened.
enum bp_collide_profile : int32_t
{
    BP_PROFILE_COLLIDE = 5,
    BP_PROFILE_UPDATE = 6,
    BP_PROFILE_BOUNDS = 8,
    BP_PROFILE_SORT = 9,
    BP_PROFILE_CLUSTERS = 10,
    BP_PROFILE_GATHER = 11,
    BP_PROFILE_LINKS = 12,
    BP_PROFILE_SAP = 13,
    BP_PROFILE_NARROWPHASE = 19,
    BP_PROFILE_FILING = 20,
    BP_PROFILE_CACHES = 23,
};
// Each list gets its own narrowphase job, collide context and slice of the contact arena.
constexpr int32_t BP_PAIR_LISTS = 3;
constexpr float BP_SWEEP_MARGIN_SCALE = 0.9f;

// Chosen anew by each update wave from the extent of its entries; the sort reads it here.
int32_t bp_sortAxis;

// A group of entries close enough to share one terrain query. The box and mask are the unions over
// the members, which are chained through cluster_next. Clusters live in the contact arena until
// their wave ends.
struct bp_cluster
{
    float mins[3];
    float maxs[3];
    bp_entry *members;
    uint32_t mask;
};

// A job module: the callback a job record runs, and its name.
struct bp_job_module
{
    ZidePhysicsJob job;
    const char *name;
};

const bp_job_module bp_boundsModule = {{bp_env_update_bounds_job}, "bp_env_jq_module1"};
const bp_job_module bp_pairModule = {{bp_env_pair_job}, "bp_env_jq_module2"};
const bp_job_module bp_collideModule = {{phys_gjk_collide_job}, "phys_gjk_collide_jq_module"};

// The work of one batch of jobs: each job takes the next item index until
// the items run out.
struct bp_shared_work
{
    // One global instance serves the bounds batch and then the pair batch, so the two must not
    // overlap in time, and next must be set to 0 before each.
    bp_entry **entries;
    int32_t entry_count;
    bp_cluster *clusters;
    int32_t cluster_count;
    int32_t next;
};
bp_shared_work bp_work;

// What a bound job united: everything it processed.
struct bp_bounds_slot
{
    float mins[3];
    float maxs[3];
};

int32_t Bp_TakeItem(int32_t length)
{
    // The atomic add hands out each index once. With length 2 the calls give 0, 1 and then -1; the
    // counter keeps growing past the length, which is why each batch resets it.
    const int32_t index = __atomic_fetch_add(&bp_work.next, 1, __ATOMIC_RELAXED);
    return index < length ? index : -1;
}

// Runs one job record of a module with its data word.
void Bp_RunJob(const bp_job_module *module, const void *data)
{
    ZidePhysicsCommand command;
    std::memset(&command, 0, sizeof(command));
    // Copies the pointer's own value, not what it points to. A plain integer can therefore travel
    // as a cast pointer, as the slot number of the pair job does.
    std::memcpy(command.arguments, &data, sizeof(data));
    std::memset(command.extra, 0xff, sizeof(command.extra));
    command.job = &module->job;
    command.job->run(&command);
}

template <typename T>
T Bp_JobData(const ZidePhysicsCommand *command)
{
    T data;
    // T must have the size of a pointer to read back exactly what Bp_RunJob stored.
    std::memcpy(&data, command->arguments, sizeof(data));
    return data;
}

// The shape ids of a pair, the smaller one in low, so both orders of a pair give the same key.
struct bp_cache_key
{
    uint32_t low;
    uint32_t high;
};

// Orders by low, then by high. Key (3, 9) against node (3, 7) gives 1. Find, insert and remove
// must all use this order, or nodes in the tree become unreachable.
int Bp_CompareCache(const bp_gjk_cache *node, const bp_cache_key &key)
{
    if (key.low != node->key_low)
        return key.low < node->key_low ? -1 : 1;
    if (key.high != node->key_high)
        return key.high < node->key_high ? -1 : 1;
    return 0;
}

bool Bp_Touch(const bp_entry *a, const bp_entry *b)
{
    for (int axis = 0; axis < 3; axis++)
    {
        // Boxes that merely share a face still touch. An inverted box, with mins at 1e30 and maxs
        // at -1e30, fails the test against any box of ordinary size.
        if (a->mins[axis] > b->maxs[axis] || b->mins[axis] > a->maxs[axis])
            return false;
    }
    return true;
}

// Masks need one bit in common: 6 and 3 share bit 2 and may meet, 6 and 1 never do.
bool Bp_Overlap(const bp_entry *a, const bp_entry *b) { return (a->mask & b->mask) && Bp_Touch(a, b); }

bool Bp_Framed(const bp_geom_inst *geom) { return geom->owner && (geom->owner->flags & PHYS_BODY_FRAMED); }

// A geom without an owner is neither framed nor dynamic, and one with a fixed, unframed body is
// neither as well. So "not dynamic" does not imply "framed".
bool Bp_Dynamic(const bp_geom_inst *geom)
{
    return geom->owner && !(geom->owner->flags & (PHYS_BODY_FRAMED | PHYS_BODY_FIXED));
}

const float bp_zero[3] = {0.0f, 0.0f, 0.0f};

// Never null, so callers can read three floats even for a geom without an owner.
const float *Bp_Delta(const bp_geom_inst *geom) { return geom->owner ? geom->owner->sweep_delta : bp_zero; }

// out = outer after inner: a point is placed by inner first.
void Bp_Compose(phys_frame *out, const phys_frame *outer, const phys_frame *inner)
{
    // The copies let out be the same frame as outer or inner.
    phys_frame a = *outer;
    phys_frame b = *inner;
    for (int k = 0; k < 3; k++)
    {
        for (int j = 0; j < 3; j++)
            out->axes[k][j] = b.axes[k][0] * a.axes[0][j] + b.axes[k][1] * a.axes[1][j] + b.axes[k][2] * a.axes[2][j];
    }
    // The inner position is turned by the outer axes, then shifted. With inner position (1, 0, 0),
    // outer axes[0] of (0, 1, 0) and outer position (5, 0, 0), the result is (5, 1, 0).
    for (int j = 0; j < 3; j++)
        out->position[j] =
            b.position[0] * a.axes[0][j] + b.position[1] * a.axes[1][j] + b.position[2] * a.axes[2][j] + a.position[j];
}

void Bp_GeomBounds(bp_geom_inst *geom)
{
    if (!geom->shape || !geom->world)
    {
        // Nothing to place: a box that overlaps nothing.
        for (int axis = 0; axis < 3; axis++)
        {
            geom->mins[axis] = 1e30f;
            geom->maxs[axis] = -1e30f;
        }
        return;
    }
    // Only geoms with this flag have their world frame rebuilt from pose and local; for others it
    // is taken as it stands. It must happen before the bounds, which are computed from that frame.
    if ((geom->flags & BP_ENTRY_COMPOSE) && geom->world && geom->pose && geom->local)
        Bp_Compose(geom->world, geom->pose, geom->local);
    geom->shape->world_bounds(geom->world, geom->mins, geom->maxs);
    const float *d = Bp_Delta(geom);
    for (int axis = 0; axis < 3; axis++)
    {
        // The box covers both the start and the end of the sweep. On one axis, a box from 2 to 3
        // with a delta of -4 would end at -2 to -1, so it becomes -2 to 3 before the margin is
        // added on both sides.
        float lo = geom->mins[axis] + d[axis];
        float hi = geom->maxs[axis] + d[axis];
        geom->mins[axis] = (lo < geom->mins[axis] ? lo : geom->mins[axis]) - BP_BOUNDS_MARGIN;
        geom->maxs[axis] = (hi > geom->maxs[axis] ? hi : geom->maxs[axis]) + BP_BOUNDS_MARGIN;
    }
}

void Bp_Unite(float mins[3], float maxs[3], const bp_entry *entry)
{
    // An inverted box is neutral on either side: as the accumulator it takes over the first real
    // entry, and as the entry it changes nothing.
    for (int axis = 0; axis < 3; axis++)
    {
        mins[axis] = entry->mins[axis] < mins[axis] ? entry->mins[axis] : mins[axis];
        maxs[axis] = entry->maxs[axis] > maxs[axis] ? entry->maxs[axis] : maxs[axis];
    }
}

void Bp_EntryBounds(bp_entry *entry, float mins[3], float maxs[3])
{
    if (entry->flags & BP_ENTRY_GEOM)
    {
        Bp_GeomBounds(static_cast<bp_geom_inst *>(entry));
    }
    else
    {
        auto *object = static_cast<bp_object *>(entry);
        // Mask and box are rebuilt from the members on each update, so a value set on the object
        // from outside does not last.
        object->mask = 0;
        // Without members the object has no extent and meets nothing.
        for (int axis = 0; axis < 3; axis++)
        {
            object->mins[axis] = 1e30f;
            object->maxs[axis] = -1e30f;
        }
        bool first = true;
        for (bp_geom_inst *m = object->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
        {
            Bp_GeomBounds(m);
            if (first)
            {
                Math_CopyVec3(m->mins, object->mins);
                Math_CopyVec3(m->maxs, object->maxs);
                first = false;
            }
            else
            {
                Bp_Unite(object->mins, object->maxs, m);
            }
            object->mask |= m->mask;
        }
    }
    // Drops the cluster state of the previous update. A leftover flag would make the clustering
    // pass over the entry, and it would get no terrain query.
    entry->cluster_next = nullptr;
    entry->flags &= ~BP_ENTRY_CLUSTERED;
    Bp_Unite(mins, maxs, entry);
}

bool Bp_Query(bp_geom_inst *first, bp_geom_inst *second, bp_gjk_cache_data *cache, bool penetration,
              phys_gjk_state *state)
{
    phys_gjk_input input;
    // Both geoms move by their whole remaining sweep, so the query covers the motion and not just
    // the current placement.
    Math_CopyVec3(Bp_Delta(first), input.displacement_a);
    Math_CopyVec3(Bp_Delta(second), input.displacement_b);
    input.shape_a = first->shape;
    input.shape_b = second->shape;
    input.transform_a = first->world;
    input.transform_b = second->world;
    input.cache = cache;
    return phys_gjk_query(state, &input, PHYS_GJK_TOLERANCE, penetration, true);
}

// Runs an activation callback once: the flag is tested again under the lock.
void Bp_Activate(bp_entry *record, uint32_t flag, phys_auto_activate_callback *callback, bp_geom_inst *entry,
                 void *argument)
{
    if (record->flags & flag)
        return;
    // Set before the callback runs, so a nested call for the same record returns at once. It is
    // set even when there is no callback, which spares later proximity tests.
    record->flags |= flag;
    if (callback)
        callback->activate(entry, argument);
}

}  // namespace

void bp_env_gather_geom(bp_geom_inst *e, const bp_query_result *result)
{
    // A cheap way out: without a shared mask bit the result holds nothing for this geom.
    if (!(result->mask & e->mask))
        return;
    const int32_t slot = result->slot;
    // Each query slot has its own link in a piece, so one piece can be in the results of several
    // slots at once. The walk must use the slot the query was made with.
    for (bp_world_piece *p = result->pieces; p; p = p->slot_next[slot])
    {
        if (!Bp_Overlap(e, p))
            continue;
        // A trigger yields no candidate and so no contacts. The fired flag is tested first because
        // the proximity test is the costly part.
        if (p->flags & BP_ENTRY_TRIGGER)
        {
            if (!(p->flags & BP_ENTRY_FIRED) && bp_env_proximity_test(e, p))
                Bp_Activate(p, BP_ENTRY_FIRED, p->callback, e, p->callback_argument);
            continue;
        }
        bp_env_emit_candidate(e, p, nullptr);
    }
    for (bp_group *g = result->groups; g; g = g->slot_next[slot])
    {
        if (!Bp_Overlap(e, g))
            continue;
        for (bp_geom_inst *m = g->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
        {
            // Members of a sleeping group serve only to find out whether it should wake. The flags
            // are read again for each member because the callback may change them: once woken but
            // still asleep, the group is left at the next member.
            if (g->flags & BP_GROUP_ASLEEP)
            {
                if (g->flags & BP_GROUP_WOKEN)
                    break;
                if (Bp_Overlap(e, m) && bp_env_proximity_test(e, m))
                    Bp_Activate(g, BP_GROUP_WOKEN, g->callback, e, g->callback_argument);
            }
            else if (Bp_Overlap(e, m))
            {
                bp_env_emit_candidate(e, m, nullptr);
            }
        }
    }
}

// Advances each member's body to its earliest impact with the queried world and leaves the rest of
// its motion in sweep_delta.
void bp_env_sweep_object(bp_object *object, const bp_query_result *result)
{
    // Clearing the flag keeps the object from being swept again until it is set anew.
    object->flags &= ~BP_ENTRY_COMPOSE;
    const int32_t slot = result->slot;
    for (bp_geom_inst *m = object->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
    {
        float margin = m->shape->margin();
        // The queries run with a slightly thinner shape: a margin of 0.5 counts as 0.45. The
        // change is made on the shape itself, so it has to be undone after the last query.
        m->shape->set_margin(BP_SWEEP_MARGIN_SCALE * margin);
        // Starts as the full sweep. The test below only ever lowers it, so after all pieces and
        // groups it is the earliest time of impact, or 1 if nothing was hit.
        float f = 1.0f;
        phys_gjk_state state;
        auto test = [&](bp_geom_inst *other) {
            if (Bp_Overlap(m, other) && Bp_Query(m, other, nullptr, false, &state) && state.time_of_impact < f)
                f = state.time_of_impact;
        };
        for (bp_world_piece *p = result->pieces; p; p = p->slot_next[slot])
            test(p);
        for (bp_group *g = result->groups; g; g = g->slot_next[slot])
        {
            // The group's own box and mask rule out all its members at once.
            if (!Bp_Overlap(m, g))
                continue;
            for (bp_geom_inst *member = g->members; member; member = static_cast<bp_geom_inst *>(member->awake_next))
                test(member);
        }
        m->shape->set_margin(margin);
        if (m->owner)
        {
            float step[3];
            // Splits the motion without changing its end point: with a delta of 8 and an impact at
            // 0.25, the body moves by 2 and a delta of 6 remains.
            Math_ScaleVec3(m->owner->sweep_delta, f, step);
            Math_AddVec3(m->owner->position, step, m->owner->position);
            Math_ScaleVec3(m->owner->sweep_delta, 1.0f - f, m->owner->sweep_delta);
        }
        // Position and delta have both changed, so the member's box is refreshed before the
        // gathering tests it.
        Bp_GeomBounds(m);
    }
}

void bp_env_gather_object(bp_object *object, const bp_query_result *result)
{
    if (!(result->mask & object->mask))
        return;
    // Must run before the overlap tests below, because it moves the members and changes their
    // boxes.
    if (object->flags & BP_ENTRY_COMPOSE)
        bp_env_sweep_object(object, result);
    const int32_t slot = result->slot;
    for (bp_world_piece *p = result->pieces; p; p = p->slot_next[slot])
    {
        // The object's box encloses its members, so this one test saves testing each of them
        // against a distant piece.
        if (!Bp_Overlap(object, p))
            continue;
        for (bp_geom_inst *m = object->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
        {
            if (!Bp_Overlap(m, p))
                continue;
            if (p->flags & BP_ENTRY_TRIGGER)
            {
                // A trigger that has fired has nothing left for the remaining members, so the
                // whole member loop ends.
                if (p->flags & BP_ENTRY_FIRED)
                    break;
                if (bp_env_proximity_test(m, p))
                    Bp_Activate(p, BP_ENTRY_FIRED, p->callback, m, p->callback_argument);
                continue;
            }
            bp_env_emit_candidate(m, p, nullptr);
        }
    }
    for (bp_group *g = result->groups; g; g = g->slot_next[slot])
    {
        if (!Bp_Overlap(object, g))
            continue;
        for (bp_geom_inst *m = object->members; m; m = static_cast<bp_geom_inst *>(m->awake_next))
        {
            for (bp_geom_inst *member = g->members; member; member = static_cast<bp_geom_inst *>(member->awake_next))
            {
                if (g->flags & BP_GROUP_ASLEEP)
                {
                    // Leaves only the group's member loop. The object's next member comes to the
                    // same test and leaves as quickly.
                    if (g->flags & BP_GROUP_WOKEN)
                        break;
                    if (Bp_Overlap(m, member) && bp_env_proximity_test(m, member))
                        Bp_Activate(g, BP_GROUP_WOKEN, g->callback, m, g->callback_argument);
                }
                else if (Bp_Overlap(m, member))
                {
                    bp_env_emit_candidate(m, member, nullptr);
                }
            }
        }
    }
}

void bp_env_sort_entries(bp_entry **entries, int32_t count)
{
    const int32_t axis = bp_sortAxis;
    // Being stable, the sort keeps entries with equal mins in their former order, which makes the
    // result repeatable. The clustering relies on the ascending order to end its scan early.
    phys_stable_sort(entries, count,
                     [axis](const bp_entry *a, const bp_entry *b) { return a->mins[axis] < b->mins[axis]; });
}

void bp_env_update_bounds_job(ZidePhysicsCommand *command)
{
    auto *slot = Bp_JobData<bp_bounds_slot *>(command);
    // When jobs run one after another, the first takes all entries and the later ones find none;
    // their slots keep the inverted box and drop out when the slots are merged.
    for (int32_t i; (i = Bp_TakeItem(bp_work.entry_count)) >= 0;)
        Bp_EntryBounds(bp_work.entries[i], slot->mins, slot->maxs);
}

void bp_env_pair_job(ZidePhysicsCommand *command)
{
    // The data word is the slot number itself, not a pointer to it.
    const auto slot = static_cast<int32_t>(Bp_JobData<intptr_t>(command));
    broad_phase_terrain_query_callback *query = bp_env_singleton->terrain_query;
    if (!query)
        return;
    for (int32_t c; (c = Bp_TakeItem(bp_work.cluster_count)) >= 0;)
    {
        bp_cluster *cluster = &bp_work.clusters[c];
        // Starts empty for each cluster, so nothing found for the previous one is gathered again.
        bp_query_result result = {};
        result.slot = slot;
        float qmin[3], qmax[3];
        for (int k = 0; k < 3; k++)
        {
            qmin[k] = cluster->mins[k] - BP_BOUNDS_MARGIN;
            qmax[k] = cluster->maxs[k] + BP_BOUNDS_MARGIN;
        }
        // One query serves the whole cluster. What it returns may lie far from a single member, so
        // the gathering below still tests each member's own box and mask.
        query->query(qmin, qmax, cluster->mask, &result);
        for (bp_entry *member = cluster->members; member; member = member->cluster_next)
        {
            if (member->flags & BP_ENTRY_GEOM)
                bp_env_gather_geom(static_cast<bp_geom_inst *>(member), &result);
            else
                bp_env_gather_object(static_cast<bp_object *>(member), &result);
        }
    }
}

void bp_env_update_wave(const bp_wave *wave)
{
    bp_env *env = bp_env_singleton;
    phys_arena *arena = phys_world_contact_arena();
    // The entry array and the clusters are needed only during this wave; resetting the cursor to
    // this mark at the end gives back their space.
    uint8_t *mark = arena->cursor;
    bp_entry *first = wave->first;
    bp_entry *end = wave->end;
    const int32_t count = wave->count;
    phys_profile_begin(BP_PROFILE_BOUNDS);
    auto **entries = static_cast<bp_entry **>(phys_arena_alloc(arena, count * sizeof(bp_entry *), 4));
    if (!entries)
    {
        phys_profile_end(BP_PROFILE_BOUNDS);
        return;
    }
    int32_t n = 0;
    // Takes a snapshot of the wave, so the relinking below can overwrite awake_next freely. It
    // stops at end or after count entries, whichever comes first.
    for (bp_entry *entry = first; entry != end && n < count; entry = entry->awake_next)
        entries[n++] = entry;
    bp_work.entries = entries;
    bp_work.entry_count = n;
    bp_work.next = 0;
    bp_bounds_slot slots[BP_QUERY_SLOTS];
    // Inverted boxes let slots whose job found no work take part in the merge without effect.
    for (bp_bounds_slot &slot : slots)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            slot.mins[axis] = 1e30f;
            slot.maxs[axis] = -1e30f;
        }
    }
    // One job per entry at most, and never more than there are slots.
    for (int32_t i = 0; i < n && i < BP_QUERY_SLOTS; i++)
        Bp_RunJob(&bp_boundsModule, &slots[i]);
    float mins[3], maxs[3];
    Math_CopyVec3(slots[0].mins, mins);
    Math_CopyVec3(slots[0].maxs, maxs);
    for (int32_t i = 1; i < BP_QUERY_SLOTS; i++)
    {
        for (int axis = 0; axis < 3; axis++)
        {
            mins[axis] = slots[i].mins[axis] < mins[axis] ? slots[i].mins[axis] : mins[axis];
            maxs[axis] = slots[i].maxs[axis] > maxs[axis] ? slots[i].maxs[axis] : maxs[axis];
        }
    }
    phys_profile_end(BP_PROFILE_BOUNDS);

    phys_profile_begin(BP_PROFILE_SORT);
    float extent[3];
    Math_SubtractVec3(maxs, mins, extent);
    // Sorts along the longest extent, where entries are spread the most. Ties go to the lower
    // axis: extents of 4, 9 and 9 choose axis 1.
    bp_sortAxis = extent[0] >= extent[1] && extent[0] >= extent[2] ? 0 : (extent[1] >= extent[2] ? 1 : 2);
    const int32_t axis = bp_sortAxis;
    bp_env_sort_entries(entries, n);
    // Relink the wave's part of the awake list in sorted order.
    bp_entry **slot = &env->awake;
    // Finds the link that leads to the wave's first entry, so anything pushed in front of it stays
    // in the list.
    while (*slot && *slot != first)
        slot = &(*slot)->awake_next;
    for (int32_t i = 0; i < n; i++)
    {
        *slot = entries[i];
        slot = &entries[i]->awake_next;
    }
    *slot = end;
    phys_profile_end(BP_PROFILE_SORT);

    phys_profile_begin(BP_PROFILE_CLUSTERS);
    // The zero-sized allocation only marks where the clusters will begin. They are later indexed
    // as an array, so each allocation in the loop must directly follow the last, and nothing else
    // may take arena space in between.
    auto *clusters = static_cast<bp_cluster *>(phys_arena_alloc(arena, 0, 4));
    int32_t clusterCount = 0;
    // Greedy: each entry not yet in a cluster starts one and collects what fits. An entry larger
    // than BP_CLUSTER_SIZE still gets a cluster but stays alone, because no union with it passes
    // the size test.
    for (int32_t i = 0; i < n; i++)
    {
        bp_entry *a = entries[i];
        if (a->flags & BP_ENTRY_CLUSTERED)
            continue;
        auto *cluster = static_cast<bp_cluster *>(phys_arena_alloc(arena, sizeof(bp_cluster), 4));
        if (!cluster)
            break;
        clusterCount++;
        a->flags |= BP_ENTRY_CLUSTERED;
        Math_CopyVec3(a->mins, cluster->mins);
        Math_CopyVec3(a->maxs, cluster->maxs);
        cluster->members = a;
        a->cluster_next = nullptr;
        cluster->mask = a->mask;
        const float k = a->mins[axis];
        // Entries are sorted by mins on this axis, so once one starts too far from the seed, all
        // later ones do too and the scan can stop.
        for (int32_t j = i + 1; j < n && entries[j]->mins[axis] - k <= BP_CLUSTER_SIZE; j++)
        {
            bp_entry *b = entries[j];
            if (b->flags & BP_ENTRY_CLUSTERED)
                continue;
            float umin[3], umax[3];
            // The union is tried on copies, so an entry that does not fit leaves the cluster
            // unchanged. The scan then goes on, since a later entry may still fit.
            Math_CopyVec3(cluster->mins, umin);
            Math_CopyVec3(cluster->maxs, umax);
            Bp_Unite(umin, umax, b);
            if (umax[0] - umin[0] > BP_CLUSTER_SIZE || umax[1] - umin[1] > BP_CLUSTER_SIZE ||
                umax[2] - umin[2] > BP_CLUSTER_SIZE)
                continue;
            Math_CopyVec3(umin, cluster->mins);
            Math_CopyVec3(umax, cluster->maxs);
            b->cluster_next = cluster->members;
            cluster->members = b;
            b->flags |= BP_ENTRY_CLUSTERED;
            cluster->mask |= b->mask;
        }
    }
    phys_profile_end(BP_PROFILE_CLUSTERS);

    phys_profile_begin(BP_PROFILE_GATHER);
    if (env->terrain_query)
    {
        bp_work.clusters = clusters;
        bp_work.cluster_count = clusterCount;
        bp_work.next = 0;
        // The job index doubles as the query slot, so it must stay below BP_QUERY_SLOTS.
        for (intptr_t i = 0; i < clusterCount && i < BP_QUERY_SLOTS; i++)
            Bp_RunJob(&bp_pairModule, reinterpret_cast<const void *>(i));
    }
    phys_profile_end(BP_PROFILE_GATHER);
    arena->cursor = mark;
}

namespace
{
// Hands the stored data over to the pair whose first shape has the other id.
void Bp_Reorient(bp_gjk_cache *node, bool swapped)
{
    // The flag tells which order the stored data is in; when it already matches the request,
    // nothing has to be turned.
    if (((node->flags & BP_CACHE_SWAPPED) != 0) == swapped)
        return;
    node->flags = swapped ? (node->flags | BP_CACHE_SWAPPED) : (node->flags & ~BP_CACHE_SWAPPED);
    // Exchanging the two shapes reverses the direction between them: (0, 1, 0) becomes (0, -1, 0).
    if (node->flags & BP_CACHE_AXIS)
        Math_ScaleVec3(node->axis, -1.0f, node->axis);
    if (node->flags & BP_CACHE_SIMPLEX)
    {
        // Each stored point of one shape changes places with its partner on the other, so the
        // pairs stay together.
        for (int32_t i = 0; i < node->count && i < 3; i++)
        {
            float swap[3];
            Math_CopyVec3(node->points_a[i], swap);
            Math_CopyVec3(node->points_b[i], node->points_a[i]);
            Math_CopyVec3(swap, node->points_b[i]);
        }
    }
}

}  // namespace

void phys_gjk_collide_job(ZidePhysicsCommand *command)
{
    auto *job = Bp_JobData<bp_collide_job *>(command);
    phys_collide_context *context = job->context;
    // Each job builds its manifolds in its own slice, so the jobs share no allocator.
    phys_collide_context_init(context, job->slice, job->slice_size);
    for (bp_candidate_pair *pair = job->first; pair; pair = pair->next)
    {
        phys_gjk_state state;
        phys_gjk_input input;
        Math_CopyVec3(Bp_Delta(pair->first), input.displacement_a);
        Math_CopyVec3(Bp_Delta(pair->second), input.displacement_b);
        input.shape_a = pair->first->shape;
        input.shape_b = pair->second->shape;
        input.transform_a = pair->first->world;
        input.transform_b = pair->second->world;
        input.cache = pair->cache;
        // A manifold is built only when the query succeeds. It reads state and input, which are
        // made anew for each pair.
        if (phys_gjk_query(&state, &input, PHYS_GJK_TOLERANCE, false, true))
            phys_build_manifold(context, pair, &state, &input);
    }
    job->result = context->head;
}

void bp_env_file_contacts(phys_contact_manifold *manifold)
{
    while (manifold)
    {
        // Saved first, because filing reuses the manifold's next link for the list of its body
        // pair.
        phys_contact_manifold *following = manifold->next;
        auto *candidate = static_cast<bp_candidate_pair *>(manifold->candidate_pair);
        phys_body_pair *bodies = manifold->matched_pair;
        // The lookup by owners is needed only when no pair was matched earlier. If it yields
        // nothing, the manifold is left unfiled.
        if (!bodies)
            bodies = phys_world_find_or_add_pair(candidate->first->owner, candidate->second->owner);
        if (bodies)
        {
            // Keeps the lowest three bits: flags of 13 give a kind of 5. With several manifolds,
            // the last one filed sets the kind.
            bodies->kind = static_cast<int32_t>(manifold->flags & 7);
            manifold->next = bodies->manifolds;
            bodies->manifolds = manifold;
        }
        manifold = following;
    }
}

void bp_env_run_collide_jobs(bp_pair_lists *lists)
{
    static phys_collide_context contexts[BP_PAIR_LISTS];
    static bp_collide_job jobs[BP_PAIR_LISTS];
    phys_arena *arena = phys_world_contact_arena();
    uint8_t *start = phys_align_up(arena->cursor, 16);
    uint32_t slice = 0;
    // Rounding down to 16 keeps each slice aligned: 1000 free bytes give 333 per list, cut to 320,
    // with slices at offsets 0, 320 and 640. With no room left the slice is 0 and no job runs.
    if (start && start < arena->end)
        slice = (static_cast<uint32_t>(arena->end - start) / BP_PAIR_LISTS) & ~15u;
    // Claims all the remaining space, since the manifolds in the slices stay in use after this
    // function. Any later allocation needs the arena to be reset first.
    arena->cursor = arena->end;
    phys_profile_begin(BP_PROFILE_NARROWPHASE);
    for (int32_t i = 0; i < BP_PAIR_LISTS; i++)
    {
        bp_collide_job *job = &jobs[i];
        // The job records are static, so a list without pairs would otherwise file its manifolds
        // from an earlier call again.
        job->result = nullptr;
        if (!lists->head[i] || slice == 0)
            continue;
        job->context = &contexts[i];
        job->slice = start + i * slice;
        job->slice_size = slice;
        job->first = lists->head[i];
        Bp_RunJob(&bp_collideModule, job);
    }
    phys_profile_end(BP_PROFILE_NARROWPHASE);
    // Filing waits until all jobs are done and goes list by list, so only this loop changes the
    // body pairs and their order does not depend on the jobs.
    for (const bp_collide_job &job : jobs)
    {
        phys_profile_begin(BP_PROFILE_FILING);
        bp_env_file_contacts(job.result);
        phys_profile_end(BP_PROFILE_FILING);
    }
}

int32_t bp_sort_axis() { return bp_sortAxis; }

void bp_env_emit_candidate(bp_geom_inst *first, bp_geom_inst *second, bp_gjk_cache_data *cache)
{
    bp_env *env = bp_env_singleton;
    // pair_lists is set only while bp_env_collide gathers and runs its jobs, so a call at any
    // other time does nothing. Geoms without a body, shape or world frame cannot be solved and are
    // dropped here.
    if (!env || !env->pair_lists || !first->owner || !second->owner || !first->shape || !second->shape ||
        !first->world || !second->world)
        return;
    // Only a pair with a dynamic body is ever solved, and the solve is what
    // hands a pair's manifolds on: two entries of the static world (or of one
    // body) would pile manifolds under their pair from substep to substep,
    // across both contact arenas, until the list runs round in a loop.
    if (first->owner == second->owner || (!Bp_Dynamic(first) && !Bp_Dynamic(second)))
        return;
    bool framedA = Bp_Framed(first);
    bool framedB = Bp_Framed(second);
    if (framedA && framedB)
        return;
    // The body that does not move by the solve goes second: the island solve
    // stops a body's sweep at its first contact only with the static world
    // as the second body of the pair.
    if (framedA || !Bp_Dynamic(first))
    {
        bp_geom_inst *swap = first;
        first = second;
        second = swap;
    }
    // Lives in the scratch memory of the current pass; when that is full, the pair is left out.
    auto *pair = static_cast<bp_candidate_pair *>(phys_arena_alloc(&env->scratch, sizeof(bp_candidate_pair), 4));
    if (!pair)
        return;
    pair->next = nullptr;
    pair->first = first;
    pair->second = second;
    pair->cache = cache;
    bp_pair_lists *lists = env->pair_lists;
    // Pairs are dealt out in turn: with three lists they go to 0, 1, 2 and then 0 again, which
    // keeps the jobs about equally long. Appending at the tail keeps the order within a list.
    int32_t i = lists->index;
    if (lists->tail[i])
        lists->tail[i]->next = pair;
    else
        lists->head[i] = pair;
    lists->tail[i] = pair;
    lists->index = (i + 1) % lists->count;
}

void bp_env_update_pass()
{
    bp_env *env = bp_env_singleton;
    env->updating = 1;
    bp_entry *first = env->awake;
    bp_entry *end = nullptr;
    int32_t count = env->awake_count;
    int32_t remembered = count;
    // Callbacks may add awake entries during a wave, and these need a wave of their own. With 3
    // entries at first and 2 added, the next wave has a count of 5 - 3 = 2; the loop ends when a
    // wave adds none.
    while (count > 0)
    {
        env->awake_mark = first;
        const bp_wave wave = {first, end, count};
        bp_env_update_wave(&wave);
        end = first;
        first = env->awake;
        count = env->awake_count - remembered;
        remembered = env->awake_count;
    }
    env->updating = 0;
}

bp_gjk_cache *bp_env_find_gjk_cache(const bp_geom_inst *first, const bp_geom_inst *second)
{
    bp_env *env = bp_env_singleton;
    uint32_t a = first->shape_id;
    uint32_t b = second->shape_id;
    // Ids 9 and 4 give the key (4, 9) with swapped set. A later call with 4 and 9 finds the same
    // node and has its data turned round.
    bp_cache_key key = {a < b ? a : b, a < b ? b : a};
    bool swapped = b < a;
    bp_gjk_cache *node = phys_avl_find(env->cache_root, key, Bp_CompareCache);
    if (node)
    {
        Bp_Reorient(node, swapped);
        return node;
    }
    // Null here means no cache, not an error: the query is then made without stored data.
    if (env->caches.count >= env->max_caches)
        return nullptr;
    node = phys_pool_take<bp_gjk_cache>(&env->caches, 16);
    if (!node)
        return nullptr;
    // A recycled node must not bring along the axis or simplex of its former pair. Only the data
    // part is cleared; the rest stays as the pool left it.
    std::memset(static_cast<bp_gjk_cache_data *>(node), 0, sizeof(bp_gjk_cache_data));
    node->key_low = key.low;
    node->key_high = key.high;
    node->flags = swapped ? BP_CACHE_SWAPPED : 0;
    if (!phys_avl_insert(&env->cache_root, node, key, Bp_CompareCache))
    {
        // A node that is not in the tree must not stay live in the pool, because the purge removes
        // each live node it drops from the tree as well.
        phys_pool_return(&env->caches, node);
        return nullptr;
    }
    return node;
}

int32_t bp_env_gjk_cache_count() { return bp_env_singleton ? bp_env_singleton->caches.count : 0; }

bool bp_env_proximity_test(bp_geom_inst *first, bp_geom_inst *second)
{
    // Shares its cache node with the narrowphase, as both look it up by the same shape ids.
    bp_gjk_cache *cache = bp_env_find_gjk_cache(first, second);
    phys_gjk_state state;
    return Bp_Query(first, second, cache, true, &state);
}

void bp_env_purge_gjk_cache()
{
    bp_env *env = bp_env_singleton;
    if (!env)
        return;
    for (bp_gjk_cache *node = phys_pool_first<bp_gjk_cache>(&env->caches); node;)
    {
        bp_gjk_cache *following = node->next;
        // A node survives if it was marked since the last purge, and loses the mark here. One
        // marked before this call but not afterwards is therefore dropped by the next.
        if (node->flags & BP_CACHE_USED)
        {
            node->flags &= ~BP_CACHE_USED;
        }
        else
        {
            // Taken out of the tree while its key and links are still intact; only then may the
            // pool have it.
            phys_avl_remove(&env->cache_root, node, bp_cache_key{node->key_low, node->key_high}, Bp_CompareCache);
            phys_pool_return(&env->caches, node);
        }
        node = following;
    }
}

// Gathers all candidates first, then gives them caches, then runs the narrowphase. The scratch
// memory belongs to the caller and is used only during the call.
void bp_env_collide(void *scratch, int32_t size)
{
    bp_env *env = bp_env_singleton;
    if (!env || !scratch || size <= 0 || !phys_world_singleton)
        return;
    phys_profile_begin(BP_PROFILE_COLLIDE);
    phys_arena_set(&env->scratch, static_cast<uint8_t *>(scratch), static_cast<uint32_t>(size));
    auto *lists = static_cast<bp_pair_lists *>(phys_arena_alloc(&env->scratch, sizeof(bp_pair_lists), 4));
    if (!lists)
    {
        phys_profile_end(BP_PROFILE_COLLIDE);
        return;
    }
    std::memset(lists, 0, sizeof(*lists));
    // Must not be 0, since the dealing out of pairs divides by it.
    lists->count = BP_PAIR_LISTS;
    env->pair_lists = lists;

    phys_profile_begin(BP_PROFILE_UPDATE);
    // Comes before the links and the sweep-and-prune, because it refreshes the boxes of the awake
    // entries that the link test reads.
    bp_env_update_pass();
    phys_profile_end(BP_PROFILE_UPDATE);

    phys_profile_begin(BP_PROFILE_LINKS);
    for (bp_link *link = phys_pool_first<bp_link>(&env->links); link; link = link->next)
    {
        // Links compare boxes only, without masks, so a link can bring together two geoms whose
        // masks share no bit.
        if (link->first && link->second && Bp_Touch(link->first, link->second))
            bp_env_emit_candidate(link->first, link->second, nullptr);
    }
    phys_profile_end(BP_PROFILE_LINKS);

    phys_profile_begin(BP_PROFILE_SAP);
    if (bp_sap_singleton)
        bp_sap_update(bp_sap_singleton);
    phys_profile_end(BP_PROFILE_SAP);
    phys_profile_end(BP_PROFILE_COLLIDE);

    phys_profile_begin(BP_PROFILE_CACHES);
    for (int32_t i = 0; i < BP_PAIR_LISTS; i++)
    {
        for (bp_candidate_pair *pair = lists->head[i]; pair; pair = pair->next)
        {
            // Done for all pairs before the jobs start, so the narrowphase itself never changes
            // the cache tree. A pair that came with a cache keeps it.
            if (!pair->cache)
                pair->cache = bp_env_find_gjk_cache(pair->first, pair->second);
        }
    }
    phys_profile_end(BP_PROFILE_CACHES);

    bp_env_run_collide_jobs(lists);
    // Closes the pass: from here on emitted candidates are ignored, and no pointer into the
    // caller's scratch memory remains in the environment.
    env->pair_lists = nullptr;
    std::memset(&env->scratch, 0, sizeof(env->scratch));
}
