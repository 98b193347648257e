// Islands: the dynamic bodies joined by constraints or body pairs, each with
// its records by kind and its substep count, dealt to the solver contexts.
#include "physics/phys_local.h"

#include <cstring>

namespace
{
// Zeroed here because the build below runs phys_count_record over the records again.
void Phys_ResetLinkCounts(phys_body *body)
{
    body->constraint_count = 0;
    body->contact_rows = 0;
}

// A null body and a body with a null root, such as the fixed body or a framed one, both count as
// outside an island.
bool Phys_InIsland(const phys_body *body) { return body && body->island_root; }

// The island that files a record: body A's when it has one, else body B's.
phys_body *Phys_RecordIsland(phys_body *a, phys_body *b)
{
    if (Phys_InIsland(a))
        return a->island_root;
    if (Phys_InIsland(b))
        return b->island_root;
    return nullptr;
}

// Hands back the address of the record's own island_next, which lies in a different type for each
// kind, so the caller can push onto a list without knowing the type.
void Phys_RecordBodies(int32_t kind, void *record, phys_body **a, phys_body **b, void ***link)
{
    if (kind == PHYS_KIND_PAIR)
    {
        phys_body_pair *pair = static_cast<phys_body_pair *>(record);
        *a = pair->body_a;
        *b = pair->body_b;
        *link = &pair->island_next;
        return;
    }
    phys_constraint *constraint = static_cast<phys_constraint *>(record);
    *a = constraint->body_a;
    *b = constraint->body_b;
    *link = &constraint->island_next;
}
}  // namespace

// Both arguments must be heads of different islands. The relabelling visits the members of b, so
// the caller passes the smaller island as b.
void phys_island_merge(phys_body *a, phys_body *b)
{
    // Needs a's old tail, so it must run before the tail is replaced.
    a->island_tail->island_next = b;
    a->island_tail = b->island_tail;
    a->island_size += b->island_size;
    for (phys_body *member = b; member; member = member->island_next)
        member->island_root = a;
    // A size of zero tells the later passes that b no longer heads an island.
    b->island_tail = nullptr;
    b->island_size = 0;
}

// Largest island first; islands of one size keep their order.
void phys_sort_islands(phys_body **heads, int32_t count)
{
    phys_stable_sort(heads, count,
                     [](const phys_body *a, const phys_body *b) { return a->island_size > b->island_size; });
}

void phys_world_build_islands(phys_world *world, phys_solver_context *contexts, int32_t *max_substeps,
                              float substep_time)
{
    *max_substeps = 0;
    // Fixed and framed bodies get no root and so join no island: two stacks resting on the same
    // ground stay separate.
    Phys_ResetLinkCounts(&world->fixed_body);
    world->fixed_body.island_root = nullptr;
    for (phys_framed_body *body = phys_pool_first<phys_framed_body>(&world->framed_bodies); body; body = body->next)
    {
        Phys_ResetLinkCounts(body);
        body->island_root = nullptr;
    }
    for (phys_dynamic_body *body = phys_pool_first<phys_dynamic_body>(&world->bodies); body; body = body->next)
    {
        Phys_ResetLinkCounts(body);
        body->island_root = body;
        body->island_tail = body;
        body->island_next = nullptr;
        body->island_size = 1;
    }

    for (int32_t kind = 0; kind < PHYS_ISLAND_LIST_COUNT; kind++)
    {
        for (void *record = phys_world_kind_pool(world, kind)->live; record; record = phys_record_next(kind, record))
        {
            // Counted ahead of the skip below, so records that touch a fixed body are included.
            phys_count_record(kind, record);
            phys_body *a, *b;
            void **link;
            Phys_RecordBodies(kind, record, &a, &b, &link);
            // Merging an island with itself would link its tail back to its head, and the
            // relabelling walk would not end.
            if (!Phys_InIsland(a) || !Phys_InIsland(b) || a->island_root == b->island_root)
                continue;
            phys_body *rootA = a->island_root;
            phys_body *rootB = b->island_root;
            if (rootB->island_size > rootA->island_size)
                phys_island_merge(rootB, rootA);
            else
                phys_island_merge(rootA, rootB);
        }
    }

    int32_t headCount = 0;
    for (phys_dynamic_body *body = phys_pool_first<phys_dynamic_body>(&world->bodies); body; body = body->next)
    {
        if (body->island_size <= 0)
            continue;
        headCount++;
        std::memset(body->island_lists, 0, sizeof(body->island_lists));
        body->island_time = substep_time;
        float shortest = body->max_substep;
        for (phys_body *member = body; member; member = member->island_next)
            shortest = member->max_substep < shortest ? member->max_substep : shortest;
        // The strictest member sets the count, and its max_substep must be above zero. With a
        // substep of 0.016 and a shortest of 0.005 the division truncates to 3; 0.016 / 3 is still
        // longer than 0.005, so k becomes 4.
        int32_t k = static_cast<int32_t>(substep_time / shortest);
        if (k < 1)
            k = 1;
        if (substep_time / static_cast<float>(k) > shortest)
            k++;
        body->island_substeps = k;
        if (k > *max_substeps)
            *max_substeps = k;
    }

    // Records are filed in a second pass because the roots are final only after the last merge.
    for (int32_t kind = 0; kind < PHYS_ISLAND_LIST_COUNT; kind++)
    {
        for (void *record = phys_world_kind_pool(world, kind)->live; record; record = phys_record_next(kind, record))
        {
            phys_body *a, *b;
            void **link;
            Phys_RecordBodies(kind, record, &a, &b, &link);
            phys_body *island = Phys_RecordIsland(a, b);
            if (!island)
                continue;
            *link = island->island_lists[kind];
            island->island_lists[kind] = record;
        }
    }

    // The heads go to the step scratch; without room for them no island is dealt.
    phys_body **heads = static_cast<phys_body **>(world->step_scratch);
    if (headCount == 0 || !heads ||
        static_cast<uint32_t>(world->step_scratch_size) / sizeof(phys_body *) < static_cast<uint32_t>(headCount))
        return;
    int32_t n = 0;
    for (phys_dynamic_body *body = phys_pool_first<phys_dynamic_body>(&world->bodies); body; body = body->next)
    {
        if (body->island_size > 0)
            heads[n++] = body;
    }
    phys_sort_islands(heads, n);
    // Greedy dealing, largest first, evens out the body counts. With two contexts, sizes 5, 3, 3,
    // 1 go to contexts 0, 1, 1, 0 and both end with 6. The contexts' lists and counts are added to
    // here, not cleared.
    for (int32_t i = 0; i < n; i++)
    {
        phys_profile_count(6, 1);
        phys_solver_context *smallest = &contexts[0];
        for (int32_t c = 1; c < PHYS_STEP_CONTEXTS; c++)
        {
            if (contexts[c].body_count < smallest->body_count)
                smallest = &contexts[c];
        }
        heads[i]->next_island = smallest->islands;
        smallest->islands = heads[i];
        smallest->body_count += heads[i]->island_size;
    }
}
