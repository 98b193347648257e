// The world's pools: taking and returning bodies and constraint records, the
// creation calls of the nine constraint kinds, and the removal of everything
// that touches a body.
#include "physics/phys_local.h"

namespace
{
phys_world *Phys_World() { return phys_world_singleton; }

// A stamp of -1 marks a cache as new, the same value as PHYS_WARM_NEW, so a record taken from the
// pool starts without values from a former use.
template <class T>
void Phys_ResetCaches(T *record)
{
    for (phys_row_cache &cache : record->caches)
    {
        cache.stamp = -1;
        cache.value = 0.0f;
    }
}

// Sets what the constraint kinds share: caches, bodies and island link. Other fields stay as
// phys_pool_take hands them out, so some creators below add start values. Returns null when the
// pool gives no record.
template <class T>
T *Phys_CreateConstraint(phys_pool *pool, uint32_t alignment, phys_body *a, phys_body *b)
{
    T *record = phys_pool_take<T>(pool, alignment);
    if (!record)
        return nullptr;
    Phys_ResetCaches(record);
    record->body_a = a;
    record->body_b = b;
    record->island_next = nullptr;
    return record;
}

// Does nothing on null. The counts on the two bodies are not lowered; they stay as they were until
// the next counting.
template <class T>
void Phys_FreeRecord(phys_pool *pool, T *record)
{
    if (record)
        phys_pool_return(pool, record);
}

// Removes every record of the list that matches, in one walk.
template <class T, class Match>
void Phys_RemoveMatching(phys_pool *pool, Match match)
{
    T *record = phys_pool_first<T>(pool);
    while (record)
    {
        // The successor is read first, because returning the record takes it off the list being
        // walked.
        T *following = record->next;
        if (match(record->body_a, record->body_b))
            phys_pool_return(pool, record);
        record = following;
    }
}

// Visits the kinds in island-list order with the same match; pairs leave the
// pair tree first.
template <class Match>
void Phys_RemoveLinks(phys_world *world, Match match)
{
    Phys_RemoveMatching<phys_point_constraint>(&world->points, match);
    Phys_RemoveMatching<phys_hinge_constraint>(&world->hinge_constraints, match);
    Phys_RemoveMatching<phys_attach_constraint>(&world->attach_points, match);
    Phys_RemoveMatching<phys_hinge_joint>(&world->hinge_joints, match);
    Phys_RemoveMatching<phys_ray>(&world->vehicle_a, match);
    Phys_RemoveMatching<phys_actuator_constraint>(&world->actuators, match);
    Phys_RemoveMatching<phys_spare_constraint>(&world->spares, match);
    // Pairs need a loop of their own: phys_world_free_pair also takes the record out of the tree,
    // which Phys_RemoveMatching would leave pointing at a returned record.
    phys_body_pair *pair = phys_pool_first<phys_body_pair>(&world->body_pairs);
    while (pair)
    {
        phys_body_pair *following = pair->next;
        if (match(pair->body_a, pair->body_b))
            phys_world_free_pair(pair);
        pair = following;
    }
    Phys_RemoveMatching<phys_upright_constraint>(&world->vehicle_b, match);
    Phys_RemoveMatching<phys_follow_constraint>(&world->vehicle_c, match);
}

bool Phys_IsFramed(const phys_body *body) { return body && (body->flags & PHYS_BODY_FRAMED); }

// Adds the counts of one record the way the island builder does.
void Phys_CountRecord(phys_body *a, phys_body *b, int32_t constraints, int32_t contacts)
{
    // Either side may be null and is then skipped. The figures are added to what is there, so the
    // counts must be zeroed before a round of counting.
    phys_body *bodies[2] = {a, b};
    for (phys_body *body : bodies)
    {
        if (!body)
            continue;
        body->constraint_count += constraints;
        body->contact_rows += contacts;
    }
}
}  // namespace

phys_body *phys_world_alloc_body() { return phys_pool_take<phys_dynamic_body>(&Phys_World()->bodies, 16); }

phys_framed_body *phys_world_alloc_framed_body()
{
    return phys_pool_take<phys_framed_body>(&Phys_World()->framed_bodies, 16);
}

// Takes null or a body from phys_world_alloc_body. A framed body converts to the same base type
// but belongs to another pool, and must go through phys_world_free_framed_body.
void phys_world_free_body(phys_body *body)
{
    if (!body)
        return;
    // Links go first, so that no constraint or pair is left holding the address of a returned
    // body, which the pool may hand out again.
    phys_world_remove_body_links(body);
    phys_pool_return(&Phys_World()->bodies, static_cast<phys_dynamic_body *>(body));
}

void phys_world_free_framed_body(phys_framed_body *body)
{
    if (!body)
        return;
    phys_world_remove_body_links(body);
    phys_pool_return(&Phys_World()->framed_bodies, body);
}

phys_point_constraint *phys_world_create_point_constraint(phys_body *a, phys_body *b)
{
    phys_point_constraint *record = Phys_CreateConstraint<phys_point_constraint>(&Phys_World()->points, 16, a, b);
    if (record)
    {
        // Phys_CreateConstraint does not touch the load fields, so they are zeroed here whatever
        // the record held before.
        record->load = 0.0f;
        record->load_words[0] = 0;
        record->load_words[1] = 0;
        record->load_flag = 0;
    }
    return record;
}

phys_hinge_constraint *phys_world_create_hinge_constraint(phys_body *a, phys_body *b)
{
    return Phys_CreateConstraint<phys_hinge_constraint>(&Phys_World()->hinge_constraints, 16, a, b);
}

phys_attach_constraint *phys_world_create_attach_constraint(phys_body *a, phys_body *b)
{
    return Phys_CreateConstraint<phys_attach_constraint>(&Phys_World()->attach_points, 16, a, b);
}

phys_hinge_joint *phys_world_create_hinge_joint(phys_body *a, phys_body *b)
{
    phys_hinge_joint *record = Phys_CreateConstraint<phys_hinge_joint>(&Phys_World()->hinge_joints, 16, a, b);
    if (record)
    {
        // The joint starts with no cones and no flags, even in a reused record.
        record->flags = 0;
        record->cone_count = 0;
    }
    return record;
}

// The vehicle_a pool holds phys_ray records, walked as PHYS_KIND_RAY; a ray with PHYS_RAY_HIT set
// is also counted as a contact row.
phys_ray *phys_world_create_vehicle_a(phys_body *a, phys_body *b)
{
    return Phys_CreateConstraint<phys_ray>(&Phys_World()->vehicle_a, 16, a, b);
}

// The vehicle_b pool holds upright constraints. It asks for an alignment of 4 where the other
// constraint kinds ask for 16. Both switches start off, and damping and strength start at 100.
phys_upright_constraint *phys_world_create_vehicle_b(phys_body *a, phys_body *b)
{
    phys_upright_constraint *record = Phys_CreateConstraint<phys_upright_constraint>(&Phys_World()->vehicle_b, 4, a, b);
    if (record)
    {
        record->upright = 0;
        record->one_sided = 0;
        record->damping = 100.0f;
        record->strength = 100.0f;
    }
    return record;
}

// The vehicle_c pool holds follow constraints. Beyond the shared fields, only anchor_a gets a
// start value here.
phys_follow_constraint *phys_world_create_vehicle_c(phys_body *a, phys_body *b)
{
    phys_follow_constraint *record = Phys_CreateConstraint<phys_follow_constraint>(&Phys_World()->vehicle_c, 16, a, b);
    if (record)
        Math_CopyVec3(PHYS_ZERO_VECTOR, record->anchor_a);
    return record;
}

phys_actuator_constraint *phys_world_create_actuator_constraint(phys_body *a, phys_body *b)
{
    return Phys_CreateConstraint<phys_actuator_constraint>(&Phys_World()->actuators, 16, a, b);
}

phys_spare_constraint *phys_world_create_spare(phys_body *a, phys_body *b)
{
    return Phys_CreateConstraint<phys_spare_constraint>(&Phys_World()->spares, 16, a, b);
}

void phys_world_free_point_constraint(phys_point_constraint *record) { Phys_FreeRecord(&Phys_World()->points, record); }
void phys_world_free_hinge_constraint(phys_hinge_constraint *record)
{
    Phys_FreeRecord(&Phys_World()->hinge_constraints, record);
}
void phys_world_free_attach_constraint(phys_attach_constraint *record)
{
    Phys_FreeRecord(&Phys_World()->attach_points, record);
}
void phys_world_free_hinge_joint(phys_hinge_joint *record) { Phys_FreeRecord(&Phys_World()->hinge_joints, record); }
void phys_world_free_vehicle_a(phys_ray *record) { Phys_FreeRecord(&Phys_World()->vehicle_a, record); }
void phys_world_free_vehicle_b(phys_upright_constraint *record) { Phys_FreeRecord(&Phys_World()->vehicle_b, record); }
void phys_world_free_vehicle_c(phys_follow_constraint *record) { Phys_FreeRecord(&Phys_World()->vehicle_c, record); }
void phys_world_free_actuator_constraint(phys_actuator_constraint *record)
{
    Phys_FreeRecord(&Phys_World()->actuators, record);
}
void phys_world_free_spare(phys_spare_constraint *record) { Phys_FreeRecord(&Phys_World()->spares, record); }

phys_framed_body *phys_world_find_framed_body(const phys_frame *frame)
{
    // Compares the address of the frame, not its contents, in a walk over the framed bodies.
    // Returns null when none uses that frame.
    for (phys_framed_body *body = phys_pool_first<phys_framed_body>(&Phys_World()->framed_bodies); body;
         body = body->next)
    {
        if (body->frame == frame)
            return body;
    }
    return nullptr;
}

void phys_world_remove_body_links(phys_body *body)
{
    Phys_RemoveLinks(Phys_World(), [body](phys_body *a, phys_body *b) { return a == body || b == body; });
}

void phys_world_remove_framed_links(phys_body *body)
{
    // Only links between this body and a framed one go; a joint to an unframed body stays. Which
    // side of the record the body is on does not matter.
    Phys_RemoveLinks(Phys_World(), [body](phys_body *a, phys_body *b) {
        return a && ((a == body && Phys_IsFramed(b)) || (b == body && Phys_IsFramed(a)));
    });
}

// The links are removed while the bodies still exist, since the match reads flags through the body
// pointers. Clearing the pool first would have it read released bodies.
void phys_world_clear_framed()
{
    phys_world *world = Phys_World();
    Phys_RemoveLinks(world, [](phys_body *a, phys_body *b) { return Phys_IsFramed(a) || Phys_IsFramed(b); });
    phys_pool_clear<phys_framed_body>(&world->framed_bodies);
}

// constraint_count is read as the last counting left it and is not worked out here, so it must be
// current before this call.
void phys_world_free_unconstrained_framed()
{
    phys_world *world = Phys_World();
    phys_framed_body *body = phys_pool_first<phys_framed_body>(&world->framed_bodies);
    while (body)
    {
        phys_framed_body *following = body->next;
        if (body->constraint_count == 0)
            phys_pool_return(&world->framed_bodies, body);
        body = following;
    }
}

// These calls empty a pool as a whole, without visiting single records here. Pairs need more,
// because of their tree.
void phys_world_clear_points() { phys_pool_clear<phys_point_constraint>(&Phys_World()->points); }
void phys_world_clear_hinge_constraints() { phys_pool_clear<phys_hinge_constraint>(&Phys_World()->hinge_constraints); }
void phys_world_clear_attach_points() { phys_pool_clear<phys_attach_constraint>(&Phys_World()->attach_points); }
void phys_world_clear_hinge_joints() { phys_pool_clear<phys_hinge_joint>(&Phys_World()->hinge_joints); }
void phys_world_clear_vehicle_a() { phys_pool_clear<phys_ray>(&Phys_World()->vehicle_a); }
void phys_world_clear_actuators() { phys_pool_clear<phys_actuator_constraint>(&Phys_World()->actuators); }
void phys_world_clear_spares() { phys_pool_clear<phys_spare_constraint>(&Phys_World()->spares); }
void phys_world_clear_vehicle_b() { phys_pool_clear<phys_upright_constraint>(&Phys_World()->vehicle_b); }
void phys_world_clear_vehicle_c() { phys_pool_clear<phys_follow_constraint>(&Phys_World()->vehicle_c); }

void phys_world_clear_pairs()
{
    phys_world *world = Phys_World();
    // The tree is threaded through the pair records, so its root is dropped along with them. No
    // single removals are needed, as the whole tree goes at once.
    world->pair_tree = nullptr;
    phys_pool_clear<phys_body_pair>(&world->body_pairs);
}

// Constraints and pairs are cleared before the dynamic bodies they point to. Framed bodies stay in
// their pool; phys_world_clear_framed empties that one.
void phys_world_clear_all()
{
    phys_world_clear_points();
    phys_world_clear_hinge_constraints();
    phys_world_clear_attach_points();
    phys_world_clear_hinge_joints();
    phys_world_clear_vehicle_a();
    phys_world_clear_actuators();
    phys_world_clear_spares();
    phys_world_clear_pairs();
    phys_world_clear_vehicle_b();
    phys_world_clear_vehicle_c();
    phys_pool_clear<phys_dynamic_body>(&Phys_World()->bodies);
}

// Sums over the whole chain and gives 0 for an empty one. Manifolds of 4 and 1 points give 5.
int32_t phys_manifold_points(const phys_contact_manifold *manifolds)
{
    int32_t points = 0;
    for (const phys_contact_manifold *manifold = manifolds; manifold; manifold = manifold->next)
        points += manifold->point_count;
    return points;
}

// Must agree with the casts in phys_record_next, as a live list is walked with both. Any value
// without a case gets vehicle_c, so a new kind needs a case in both functions.
phys_pool *phys_world_kind_pool(phys_world *world, int32_t kind)
{
    switch (kind)
    {
    case PHYS_KIND_POINT:
        return &world->points;
    case PHYS_KIND_HINGE_CONSTRAINT:
        return &world->hinge_constraints;
    case PHYS_KIND_ATTACH:
        return &world->attach_points;
    case PHYS_KIND_HINGE_JOINT:
        return &world->hinge_joints;
    case PHYS_KIND_RAY:
        return &world->vehicle_a;
    case PHYS_KIND_ACTUATOR:
        return &world->actuators;
    case PHYS_KIND_SPARE:
        return &world->spares;
    case PHYS_KIND_PAIR:
        return &world->body_pairs;
    case PHYS_KIND_UPRIGHT:
        return &world->vehicle_b;
    default:
        return &world->vehicle_c;
    }
}

// The kind is the only clue to the type behind the pointer. The cast is unchecked, so a wrong kind
// would read next from the wrong type.
void *phys_record_next(int32_t kind, void *record)
{
    switch (kind)
    {
    case PHYS_KIND_POINT:
        return static_cast<phys_point_constraint *>(record)->next;
    case PHYS_KIND_HINGE_CONSTRAINT:
        return static_cast<phys_hinge_constraint *>(record)->next;
    case PHYS_KIND_ATTACH:
        return static_cast<phys_attach_constraint *>(record)->next;
    case PHYS_KIND_HINGE_JOINT:
        return static_cast<phys_hinge_joint *>(record)->next;
    case PHYS_KIND_RAY:
        return static_cast<phys_ray *>(record)->next;
    case PHYS_KIND_ACTUATOR:
        return static_cast<phys_actuator_constraint *>(record)->next;
    case PHYS_KIND_SPARE:
        return static_cast<phys_spare_constraint *>(record)->next;
    case PHYS_KIND_PAIR:
        return static_cast<phys_body_pair *>(record)->next;
    case PHYS_KIND_UPRIGHT:
        return static_cast<phys_upright_constraint *>(record)->next;
    default:
        return static_cast<phys_follow_constraint *>(record)->next;
    }
}

void phys_count_record(int32_t kind, void *record)
{
    if (kind == PHYS_KIND_PAIR)
    {
        phys_body_pair *pair = static_cast<phys_body_pair *>(record);
        int32_t now = phys_manifold_points(pair->manifolds);
        int32_t before = phys_manifold_points(pair->manifolds_previous);
        // The larger of the current and previous point totals is counted, so 3 points now and 5
        // before give each body 5 rows. A pair adds nothing to constraint_count.
        Phys_CountRecord(pair->body_a, pair->body_b, 0, now > before ? now : before);
        return;
    }
    phys_constraint *constraint = static_cast<phys_constraint *>(record);
    // The condition becomes 1 or 0: a ray that hits adds one contact row to each body besides its
    // one constraint, and other kinds add none.
    int32_t contacts = kind == PHYS_KIND_RAY && (static_cast<phys_ray *>(record)->ray_flags & PHYS_RAY_HIT);
    Phys_CountRecord(constraint->body_a, constraint->body_b, 1, contacts);
}

// The counting of the island builder: constraints count on each body, a
// wheel standing on something and every contact point of a pair count as
// contact rows.
void phys_world_count_links()
{
    phys_world *world = Phys_World();
    // The counts are built by adding, so they start from zero here or repeated calls would pile
    // up. fixed_body is in neither walk below and is reset by itself.
    world->fixed_body.constraint_count = 0;
    world->fixed_body.contact_rows = 0;
    for (phys_framed_body *body = phys_pool_first<phys_framed_body>(&world->framed_bodies); body; body = body->next)
        body->constraint_count = body->contact_rows = 0;
    for (phys_dynamic_body *body = phys_pool_first<phys_dynamic_body>(&world->bodies); body; body = body->next)
        body->constraint_count = body->contact_rows = 0;
    for (int32_t kind = 0; kind < PHYS_ISLAND_LIST_COUNT; kind++)
    {
        for (void *record = phys_world_kind_pool(world, kind)->live; record; record = phys_record_next(kind, record))
        {
            phys_count_record(kind, record);
        }
    }
}
