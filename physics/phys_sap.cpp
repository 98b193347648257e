// Sweep-and-prune: three sorted endpoint lists kept in order by adjacent
// swaps; a maximum passing a minimum reveals a new overlap.  The kept pairs
// are walked every substep and turned into candidate pairs.
#include "physics/phys_local.h"

#include <cstring>

namespace
{
// Finds the couples of boxes that overlap on three axes and hands them on as candidates.
// bp_sap_add_box appends a box's endpoints to the lists, and bp_sap_update refreshes their values,
// ranks them, sorts them and walks the pairs kept. Overlap between boxes is judged by rank, so it
// is as fresh as the last sort, while members of objects are compared by their current bounds.
// Sorting can add pairs but does not remove any; the walk drops those that have come apart. A pair
// sits both in its pool and in one of the lists by kind, and it must leave the list before it is
// freed.
enum bp_sap_profile : int32_t
{
    BP_PROFILE_SAP_SORT = 17,
    BP_PROFILE_SAP_WALK = 18,
};

// Compares ranks, not values: boxes overlap on an axis when each one's minimum ranks below the
// other's maximum. Ranks are distinct positions in the sorted list, so no tie rule is needed here.
bool Sap_Overlap(const bp_sap_box *a, const bp_sap_box *b)
{
    for (int axis = 0; axis < 3; axis++)
    {
        if (!(a->ends[2 * axis].rank < b->ends[2 * axis + 1].rank &&
              b->ends[2 * axis].rank < a->ends[2 * axis + 1].rank))
            return false;
    }
    return true;
}

// Decides which cast of the entry is valid: bp_geom_inst when the flag is set, bp_object
// otherwise.
bool Sap_IsGeom(const bp_sap_box *box) { return (box->entry->flags & BP_ENTRY_GEOM) != 0; }

// Whether two boxes of entries overlap (touching counts).
bool Sap_BoxesTouch(const bp_entry *a, const bp_entry *b)
{
    for (int axis = 0; axis < 3; axis++)
    {
        if (a->mins[axis] > b->maxs[axis] || b->mins[axis] > a->maxs[axis])
            return false;
    }
    return true;
}

// Tests both orders because Sap_AddPair may exchange the boxes. It scans the whole pool, which is
// acceptable for Sap_Recover but too slow for every swap.
bool Sap_PairExists(bp_sap *sap, const bp_sap_box *a, const bp_sap_box *b)
{
    for (bp_sap_pair *pair = phys_pool_first<bp_sap_pair>(&sap->pairs); pair; pair = pair->next)
    {
        if ((pair->first == a && pair->second == b) || (pair->first == b && pair->second == a))
            return true;
    }
    return false;
}

// Records the overlap of two boxes; at the cap it is remembered as missed.
void Sap_AddPair(bp_sap *sap, bp_sap_box *a, bp_sap_box *b)
{
    if (sap->pairs.count >= sap->max_pairs)
    {
        // bp_sap_update sees this flag and searches for the lost overlap once there is room.
        sap->missed = true;
        return;
    }
    bp_sap_pair *pair = phys_pool_take<bp_sap_pair>(&sap->pairs, 4);
    if (!pair)
    {
        sap->missed = true;
        return;
    }
    pair->cache = nullptr;
    int32_t list;
    if (Sap_IsGeom(a) && Sap_IsGeom(b))
        list = BP_SAP_GEOM_GEOM;
    else if (Sap_IsGeom(a) || Sap_IsGeom(b))
    {
        // The instance is put first, because the walk casts first to bp_geom_inst and second to
        // bp_object without testing again.
        list = BP_SAP_GEOM_OBJECT;
        if (!Sap_IsGeom(a))
        {
            bp_sap_box *swap = a;
            a = b;
            b = swap;
        }
    }
    else
        list = BP_SAP_OBJECT_OBJECT;
    pair->first = a;
    pair->second = b;
    pair->list_next = sap->lists[list];
    sap->lists[list] = pair;
}

// Does not touch the lists by kind; the caller must already have unlinked the pair. The cache
// record goes back first, while the pair still points to it.
void Sap_FreePair(bp_sap *sap, bp_sap_pair *pair)
{
    if (pair->cache)
        phys_pool_return(&sap->caches, pair->cache);
    pair->cache = nullptr;
    phys_pool_return(&sap->pairs, pair);
}

// A pair of two instances keeps one cache record for its whole life.
bp_sap_cache *Sap_PairCache(bp_sap *sap, bp_sap_pair *pair)
{
    if (pair->cache)
        return pair->cache;
    // If no record is available the pair keeps a null cache, so the next walk tries again.
    bp_sap_cache *cache = phys_pool_take<bp_sap_cache>(&sap->caches, 16);
    if (!cache)
        return nullptr;
    // Clears just the bp_gjk_cache_data part and leaves the other fields of the pooled record
    // alone.
    std::memset(static_cast<bp_gjk_cache_data *>(cache), 0, sizeof(bp_gjk_cache_data));
    cache->key_low = 1;
    cache->key_high = 2;
    pair->cache = cache;
    return cache;
}

// Every overlapping pair of boxes not yet kept (after a pair went missing
// at the cap): brute force, and rare.
void Sap_Recover(bp_sap *sap)
{
    // Cleared first, so that a new failure in Sap_AddPair shows up below and ends the search. The
    // flag then stays set for a later update.
    sap->missed = false;
    for (bp_sap_box *a = phys_pool_first<bp_sap_box>(&sap->boxes); a; a = a->next)
    {
        for (bp_sap_box *b = a->next; b; b = b->next)
        {
            if (Sap_Overlap(a, b) && !Sap_PairExists(sap, a, b))
            {
                Sap_AddPair(sap, a, b);
                if (sap->missed)
                    return;
            }
        }
    }
}
}  // namespace

// The two slots must be neighbours, since adjusting the ranks by one is what exchanges them: 3 and
// 4 become 4 and 3. This happens before the overlap test, which has to see the new order.
void bp_sap_swap(bp_sap *sap, bp_sap_endpoint **left, bp_sap_endpoint **right)
{
    bp_sap_endpoint *l = *left;
    bp_sap_endpoint *r = *right;
    l->rank++;
    r->rank--;
    *left = r;
    *right = l;
    // Overlap on an axis can only begin when a maximum moves right past another box's minimum. The
    // opposite crossing separates boxes and is left to the walk.
    if (l->is_max && !r->is_max && l->box != r->box && Sap_Overlap(l->box, r->box))
        Sap_AddPair(sap, l->box, r->box);
}

void bp_sap_sort_axis(bp_sap *sap, bp_sap_endpoint **items, int32_t count)
{
    // Any sort by adjacent swaps swaps each out-of-order couple exactly once.
    for (int32_t i = 1; i < count; i++)
    {
        // Equal values are not swapped, so boxes that exactly touch keep the overlap state they
        // had. The order left by the previous update makes the usual run short.
        for (int32_t j = i; j > 0 && items[j - 1]->value > items[j]->value; j--)
            bp_sap_swap(sap, &items[j - 1], &items[j]);
    }
}

// Returns false with nothing linked when there is no sweep, the cap is reached or the pool is
// empty. The box keeps a pointer to the entry and reads its bounds at each update, so the entry
// must stay alive until it is removed.
bool bp_sap_add_box(bp_entry *entry)
{
    bp_sap *sap = bp_sap_singleton;
    if (!sap || sap->boxes.count >= sap->max_boxes)
        return false;
    bp_sap_box *box = phys_pool_take<bp_sap_box>(&sap->boxes, 4);
    if (!box)
        return false;
    box->entry = entry;
    for (int axis = 0; axis < 3; axis++)
    {
        // Minimum before maximum is the layout that the 2 * axis indexing relies on throughout.
        bp_sap_endpoint *lo = &box->ends[2 * axis];
        bp_sap_endpoint *hi = &box->ends[2 * axis + 1];
        lo->box = box;
        lo->is_max = 0;
        lo->value = entry->mins[axis];
        lo->next = hi;
        hi->box = box;
        hi->is_max = 1;
        hi->value = entry->maxs[axis];
        hi->next = nullptr;
        // Ranks beyond every present endpoint until the next update sorts it in.
        lo->rank = 0x3ffffffe;
        hi->rank = 0x3fffffff;
        if (sap->tails[axis])
            sap->tails[axis]->next = lo;
        else
            sap->heads[axis] = lo;
        sap->tails[axis] = hi;
    }
    entry->sap_box = box;
    return true;
}

void bp_sap_remove_object(bp_entry *entry)
{
    bp_sap *sap = bp_sap_singleton;
    bp_sap_box *box = entry->sap_box;
    if (!sap || !box)
        return;
    // The pairs are unlinked here but freed further down, because the links being followed are
    // stored in the pairs themselves.
    for (bp_sap_pair *&head : sap->lists)
    {
        for (bp_sap_pair **slot = &head; *slot;)
        {
            if ((*slot)->first == box || (*slot)->second == box)
                *slot = (*slot)->list_next;
            else
                slot = &(*slot)->list_next;
        }
    }
    for (int axis = 0; axis < 3; axis++)
    {
        // The last endpoint kept becomes the new tail; it stays null when the list empties, so the
        // next added box sets the head again.
        bp_sap_endpoint *last = nullptr;
        for (bp_sap_endpoint **slot = &sap->heads[axis]; *slot;)
        {
            if ((*slot)->box == box)
                *slot = (*slot)->next;
            else
            {
                last = *slot;
                slot = &(*slot)->next;
            }
        }
        sap->tails[axis] = last;
    }
    phys_pool_return(&sap->boxes, box);
    for (bp_sap_pair *pair = phys_pool_first<bp_sap_pair>(&sap->pairs); pair;)
    {
        // Read before the pair is freed, since the pool may reuse the link.
        bp_sap_pair *following = pair->next;
        if (pair->first == box || pair->second == box)
            Sap_FreePair(sap, pair);
        pair = following;
    }
    entry->sap_box = nullptr;
}

// Counts pairs that have come apart too, until the next walk frees them.
int32_t bp_sap_pair_count() { return bp_sap_singleton ? bp_sap_singleton->pairs.count : 0; }

void bp_sap_update(bp_sap *sap)
{
    int32_t n = sap->boxes.count;
    if (n > 0)
    {
        phys_profile_begin(BP_PROFILE_SAP_SORT);
        for (bp_sap_box *box = phys_pool_first<bp_sap_box>(&sap->boxes); box; box = box->next)
        {
            for (int axis = 0; axis < 3; axis++)
            {
                // Only the values change here; the links still hold the previous order, which is
                // the starting point of the sort.
                box->ends[2 * axis].value = box->entry->mins[axis];
                box->ends[2 * axis + 1].value = box->entry->maxs[axis];
            }
        }
        phys_arena *arena = phys_world_contact_arena();
        // The arrays are scratch space: the cursor goes back to this mark after the lists are
        // relinked, so no pointer into them may outlive the sort.
        uint8_t *mark = arena->cursor;
        bp_sap_endpoint **arrays[3];
        bool fits = true;
        for (auto &array : arrays)
        {
            array = static_cast<bp_sap_endpoint **>(phys_arena_alloc(arena, 2 * n * sizeof(bp_sap_endpoint *), 4));
            fits = fits && array;
        }
        // Without room for the three arrays, the sort is skipped and the walk uses the previous
        // ranks.
        if (fits)
        {
            // Ranks of all three axes are set before any axis is sorted, because a swap on one
            // axis tests overlap on the other two as well.
            for (int axis = 0; axis < 3; axis++)
            {
                int32_t i = 0;
                for (bp_sap_endpoint *end = sap->heads[axis]; end && i < 2 * n; end = end->next, i++)
                {
                    end->rank = i;
                    arrays[axis][i] = end;
                }
            }
            for (int axis = 0; axis < 3; axis++)
                bp_sap_sort_axis(sap, arrays[axis], 2 * n);
            for (int axis = 0; axis < 3; axis++)
            {
                for (int32_t i = 0; i < 2 * n; i++)
                    arrays[axis][i]->next = i + 1 < 2 * n ? arrays[axis][i + 1] : nullptr;
                sap->heads[axis] = arrays[axis][0];
                sap->tails[axis] = arrays[axis][2 * n - 1];
            }
        }
        arena->cursor = mark;
        phys_profile_end(BP_PROFILE_SAP_SORT);
    }
    phys_profile_begin(BP_PROFILE_SAP_WALK);
    for (int32_t list = 0; list < 3; list++)
    {
        // Walking by the address of the link lets a pair be removed without tracking its
        // predecessor.
        for (bp_sap_pair **slot = &sap->lists[list]; *slot;)
        {
            bp_sap_pair *pair = *slot;
            if (!Sap_Overlap(pair->first, pair->second))
            {
                *slot = pair->list_next;
                Sap_FreePair(sap, pair);
                continue;
            }
            slot = &pair->list_next;
            bp_entry *a = pair->first->entry;
            bp_entry *b = pair->second->entry;
            if (list == BP_SAP_GEOM_GEOM)
            {
                // Only pairs of two instances carry a cache; candidates from object members are
                // emitted with none.
                bp_env_emit_candidate(static_cast<bp_geom_inst *>(a), static_cast<bp_geom_inst *>(b),
                                      Sap_PairCache(sap, pair));
            }
            else if (list == BP_SAP_GEOM_OBJECT)
            {
                auto *geom = static_cast<bp_geom_inst *>(a);
                for (bp_geom_inst *m = static_cast<bp_object *>(b)->members; m;
                     m = static_cast<bp_geom_inst *>(m->awake_next))
                {
                    // An overlap of the object's box says nothing about a particular member, so
                    // each one is tested by its own bounds.
                    if (Sap_BoxesTouch(m, geom))
                        bp_env_emit_candidate(geom, m, nullptr);
                }
            }
            else
            {
                auto *c2 = static_cast<bp_object *>(b);
                for (bp_geom_inst *m1 = static_cast<bp_object *>(a)->members; m1;
                     m1 = static_cast<bp_geom_inst *>(m1->awake_next))
                {
                    // Rejecting a member against the whole second object first saves the inner
                    // loop over that object's members.
                    if (!Sap_BoxesTouch(m1, c2))
                        continue;
                    for (bp_geom_inst *m2 = c2->members; m2; m2 = static_cast<bp_geom_inst *>(m2->awake_next))
                    {
                        if (Sap_BoxesTouch(m1, m2))
                            bp_env_emit_candidate(m1, m2, nullptr);
                    }
                }
            }
        }
    }
    // Pairs the cap kept out are looked for once the walk has made room;
    // the next walk emits them.
    if (sap->missed && sap->pairs.count < sap->max_pairs)
        Sap_Recover(sap);
    phys_profile_end(BP_PROFILE_SAP_WALK);
}
