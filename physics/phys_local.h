// Private parts of the physics library: the profiling hooks, the pool and
// tree helpers shared by the world's record kinds, and the solver's rows.
#pragma once

#include "physics/physics.h"
#include "universal/math_vector.h"

#include <cstddef>

extern phys_profile_hooks phys_profile;

inline void phys_profile_begin(int32_t id)
{
    if (phys_profile.begin)
        phys_profile.begin(id);
}

inline void phys_profile_end(int32_t id)
{
    if (phys_profile.end)
        phys_profile.end(id);
}

inline void phys_profile_count(int32_t kind, int32_t value)
{
    if (phys_profile.count)
        phys_profile.count(kind, value);
}

// --- Arenas ------------------------------------------------------------------------------

inline uint8_t *phys_align_up(uint8_t *address, uint32_t alignment)
{
    if (alignment <= 1)
        return address;
    uintptr_t value = reinterpret_cast<uintptr_t>(address);
    uintptr_t raised = (value + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    return raised < value ? nullptr : reinterpret_cast<uint8_t *>(raised);
}

// Single-threaded bump allocation; null when the request does not fit.
inline void *phys_arena_alloc(phys_arena *arena, uint32_t size, uint32_t alignment)
{
    uint8_t *start = phys_align_up(arena->cursor, alignment);
    if (!start || start > arena->end || static_cast<uint32_t>(arena->end - start) < size)
        return nullptr;
    arena->cursor = start + size;
    return start;
}

inline void phys_arena_set(phys_arena *arena, uint8_t *start, uint32_t size)
{
    arena->start = start;
    arena->end = start + size;
    arena->cursor = start;
    arena->mark = start;
}

// --- Pools -------------------------------------------------------------------------------
// Records carry prev and next links at their end; the in-use list is doubly
// linked with new records at its head, the free list singly through next.

template <class T>
T *phys_pool_take(phys_pool *pool, uint32_t alignment)
{
    if (!pool->free)
    {
        if (!pool->block)
            return nullptr;
        T *carved = static_cast<T *>(phys_memory_block_carve(pool->block, sizeof(T), alignment));
        if (!carved)
            return nullptr;
        carved->next = nullptr;
        pool->free = carved;
    }
    T *record = static_cast<T *>(pool->free);
    pool->free = record->next;
    T *head = static_cast<T *>(pool->live);
    record->prev = nullptr;
    record->next = head;
    if (head)
        head->prev = record;
    pool->live = record;
    pool->count++;
    return record;
}

template <class T>
void phys_pool_return(phys_pool *pool, T *record)
{
    if (record->prev)
        record->prev->next = record->next;
    else
        pool->live = record->next;
    if (record->next)
        record->next->prev = record->prev;
    pool->count--;
    record->prev = nullptr;
    record->next = static_cast<T *>(pool->free);
    pool->free = record;
}

// The whole in-use list goes onto the free list at once.
template <class T>
void phys_pool_clear(phys_pool *pool)
{
    T *live = static_cast<T *>(pool->live);
    if (live)
    {
        T *tail = live;
        while (tail->next)
            tail = tail->next;
        tail->next = static_cast<T *>(pool->free);
        pool->free = live;
    }
    pool->live = nullptr;
    pool->count = 0;
}

template <class T>
T *phys_pool_first(const phys_pool *pool)
{
    return static_cast<T *>(pool->live);
}

// --- AVL trees ---------------------------------------------------------------------------
// Nodes carry left, right and balance (-1 left taller, +1 right taller).
// Compare(node, key) answers <0, 0, >0 for key below, at, above the node.

// Stable sort of a pointer array, in place and without scratch: the halves
// are sorted, then each element of the right half moves left past every
// element it must come before (before(a, b): a belongs ahead of b).
template <class T, class Before>
void phys_stable_sort(T **items, int32_t count, Before before)
{
    if (count < 2)
        return;
    if (count == 2)
    {
        if (before(items[1], items[0]))
        {
            T *swap = items[0];
            items[0] = items[1];
            items[1] = swap;
        }
        return;
    }
    int32_t half = count / 2;
    phys_stable_sort(items, half, before);
    phys_stable_sort(items + half, count - half, before);
    for (int32_t i = half; i < count; i++)
    {
        T *moving = items[i];
        int32_t j = i;
        while (j > 0 && before(moving, items[j - 1]))
        {
            items[j] = items[j - 1];
            j--;
        }
        items[j] = moving;
    }
}

constexpr int32_t PHYS_AVL_MAX_DEPTH = 32;

template <class Node>
struct phys_avl_step
{
    Node **slot;
    int32_t direction;
};

template <class Node>
Node *phys_avl_rotate_left(Node *node)
{
    Node *pivot = node->right;
    node->right = pivot->left;
    pivot->left = node;
    return pivot;
}

template <class Node>
Node *phys_avl_rotate_right(Node *node)
{
    Node *pivot = node->left;
    node->left = pivot->right;
    pivot->right = node;
    return pivot;
}

// Repairs a node whose balance reached -2 or +2; returns the new subtree root.
template <class Node>
Node *phys_avl_repair(Node *node)
{
    if (node->balance < 0)
    {
        Node *child = node->left;
        if (child->balance > 0)
        {
            Node *grand = child->right;
            node->left = phys_avl_rotate_left(child);
            Node *root = phys_avl_rotate_right(node);
            node->balance = grand->balance < 0 ? 1 : 0;
            child->balance = grand->balance > 0 ? -1 : 0;
            grand->balance = 0;
            return root;
        }
        Node *root = phys_avl_rotate_right(node);
        if (child->balance == 0)
        {
            node->balance = -1;
            child->balance = 1;
        }
        else
        {
            node->balance = 0;
            child->balance = 0;
        }
        return root;
    }
    Node *child = node->right;
    if (child->balance < 0)
    {
        Node *grand = child->left;
        node->right = phys_avl_rotate_right(child);
        Node *root = phys_avl_rotate_left(node);
        node->balance = grand->balance > 0 ? -1 : 0;
        child->balance = grand->balance < 0 ? 1 : 0;
        grand->balance = 0;
        return root;
    }
    Node *root = phys_avl_rotate_left(node);
    if (child->balance == 0)
    {
        node->balance = 1;
        child->balance = -1;
    }
    else
    {
        node->balance = 0;
        child->balance = 0;
    }
    return root;
}

template <class Node, class Key, class Compare>
Node *phys_avl_find(Node *root, const Key &key, Compare compare)
{
    while (root)
    {
        int c = compare(root, key);
        if (c == 0)
            return root;
        root = c < 0 ? root->left : root->right;
    }
    return nullptr;
}

// Inserts a node whose key is not in the tree; false when the tree is too deep.
template <class Node, class Key, class Compare>
bool phys_avl_insert(Node **root, Node *node, const Key &key, Compare compare)
{
    phys_avl_step<Node> path[PHYS_AVL_MAX_DEPTH];
    int32_t depth = 0;
    Node **slot = root;
    while (*slot)
    {
        if (depth == PHYS_AVL_MAX_DEPTH)
            return false;
        int32_t direction = compare(*slot, key) < 0 ? -1 : 1;
        path[depth++] = {slot, direction};
        slot = direction < 0 ? &(*slot)->left : &(*slot)->right;
    }
    node->left = nullptr;
    node->right = nullptr;
    node->balance = 0;
    *slot = node;
    while (depth > 0)
    {
        phys_avl_step<Node> step = path[--depth];
        Node *parent = *step.slot;
        parent->balance += step.direction;
        if (parent->balance == 0)
            break;
        if (parent->balance == 2 || parent->balance == -2)
        {
            *step.slot = phys_avl_repair(parent);
            break;
        }
    }
    return true;
}

// Takes a node of the tree out of it; the in-order successor takes its place.
template <class Node, class Key, class Compare>
void phys_avl_remove(Node **root, Node *node, const Key &key, Compare compare)
{
    phys_avl_step<Node> path[PHYS_AVL_MAX_DEPTH * 2];
    int32_t depth = 0;
    Node **slot = root;
    while (*slot && *slot != node)
    {
        int32_t direction = compare(*slot, key) < 0 ? -1 : 1;
        path[depth++] = {slot, direction};
        slot = direction < 0 ? &(*slot)->left : &(*slot)->right;
    }
    if (!*slot)
        return;
    if (node->right)
    {
        int32_t nodeEntry = depth;
        path[depth++] = {slot, 1};
        Node **successorSlot = &node->right;
        while ((*successorSlot)->left)
        {
            path[depth++] = {successorSlot, -1};
            successorSlot = &(*successorSlot)->left;
        }
        Node *successor = *successorSlot;
        *successorSlot = successor->right;
        successor->left = node->left;
        successor->right = node->right;
        successor->balance = node->balance;
        *slot = successor;
        // The step below the removed node now starts at the successor.
        if (nodeEntry + 1 < depth)
            path[nodeEntry + 1].slot = &successor->right;
    }
    else
    {
        *slot = node->left;
    }
    while (depth > 0)
    {
        phys_avl_step<Node> step = path[--depth];
        Node *parent = *step.slot;
        parent->balance -= step.direction;
        if (parent->balance == 2 || parent->balance == -2)
        {
            Node *top = phys_avl_repair(parent);
            *step.slot = top;
            if (top->balance != 0)
                break;
        }
        else if (parent->balance != 0)
        {
            break;
        }
    }
    node->left = nullptr;
    node->right = nullptr;
    node->balance = 0;
}

// --- Solver rows ---------------------------------------------------------------------------

enum phys_row_list_index : int32_t
{
    PHYS_ROWS_LINEAR = 0,
    PHYS_ROWS_POINT = 1,
    PHYS_ROWS_ANGULAR = 2,
    PHYS_ROWS_CONTACT = 3,
    PHYS_ROWS_MANIFOLD = 4,
};

// Solver tolerances: squared velocity corrections at which iteration stops.
constexpr float PHYS_VELOCITY_TOLERANCE = 11.56f;  // 3.4 squared
constexpr float PHYS_POSITION_TOLERANCE = 289.0f;  // 17 squared
constexpr float PHYS_REST_MOTION = 141.61f;        // 11.9 squared
constexpr float PHYS_WAKE_MOTION = 0.0001f;        // an asleep body given more is woken

// A body that rests on contacts alone (at least one, the count its rest test
// asks for, and no constraint, whose settings may change under it); an
// asleep island of such bodies keeps still.
inline bool phys_body_rests_on_contacts_alone(const phys_body *body)
{
    return body->constraint_count == 0 && body->contact_rows >= 1 && body->contact_rows >= body->rest_contact_rows;
}
constexpr float PHYS_REST_TIME = 0.5f;
constexpr float PHYS_MIN_ANGULAR_SPEED = 0.00001f;
constexpr int32_t PHYS_RENORMALISE_PERIOD = 5;
constexpr uint32_t PHYS_ROW_FRICTION = 1;
constexpr uint32_t PHYS_ROW_CLAMPED = 2;
constexpr uint32_t PHYS_ROW_CONE = 4;

struct phys_solver_body
{
    phys_solver_body *next;
    float inverse_inertia[3][3];  // world frame, row by row
    float delta_velocity[3];
    float delta_angular[3];
    float inverse_mass;
    phys_body *body;
};

struct phys_row
{
    phys_row *next;
    float dir[3];
    float arm_a[3];
    float arm_b[3];  // B static: B's world point
    float ang_a[3];
    float ang_b[3];  // B static: B's velocity at the point
    float lo;
    float hi;
    float lambda;
    float target;
    float bias;
    float softness;
    float denom;
    float friction;
    uint32_t flags;
    phys_row *normal_row;
    phys_solver_body *body_a;
    phys_solver_body *body_b;
    phys_row_cache *cache;
};

struct phys_angular_row
{
    phys_angular_row *next;
    float axis[3];
    float ref_a[3];
    float ref_b[3];
    float ang_a[3];
    float ang_b[3];  // B static: B's angular velocity
    float lo;
    float hi;
    float lambda;
    float target;
    float bias;
    float softness;
    float denom;
    phys_solver_body *body_a;
    phys_solver_body *body_b;
    phys_row_cache *cache;
    // Set by phys_angular_row_keep_point: the linear velocity changes per unit
    // impulse that come with the turn (B's taken away).
    float lin_a[3];
    float lin_b[3];
    int32_t keeps_point;
};

struct phys_point_row
{
    phys_point_row *next;
    float arm_a[3];
    float arm_b[3];        // B static: B's world point
    float response[6][3];  // A's and B's angular response rows, alternating; B static: B's
                           // velocity at the point in B's first row
    float lambda[3];
    float target[3];
    float bias[3];
    float inverse_mass_matrix[3][3];
    float diagonal[3];
    float softness;
    phys_solver_body *body_a;
    phys_solver_body *body_b;
    phys_row_cache *cache;  // three caches
};

struct phys_contact_row
{
    phys_contact_row *next;
    phys_row normal;
    phys_row *friction[2];
};

struct phys_manifold_point
{
    float arm_a[3];
    float arm_b[3];  // B static: B's world point
    float tangent[3];
    float ang_a_n[3];
    float ang_b_n[3];  // B static: B's velocity at the point
    float ang_a_t[3];
    float ang_b_t[3];
    float lambda_n;
    float lambda_t;
    float target_n;
    float target_t;
    float bias_n;
    float denom_n;
    float denom_t;
    float coupling;
    phys_contact_warm *warm;
};

struct phys_manifold_block
{
    phys_manifold_block *next;
    float normal[3];
    float mu;
    phys_solver_body *body_a;
    phys_solver_body *body_b;
    phys_manifold_point *points;
    int32_t point_count;
};

// Carves the substep's solver record of an island body and appends it to the
// context's list; the body points at it (null when the scratch is full).
phys_solver_body *phys_solver_add_body(phys_solver_context *context, phys_body *body);
// Carves a row and appends it to the list; null when the scratch is full.
void *phys_context_add_row(phys_solver_context *context, int32_t list, uint32_t size);
phys_solver_body *phys_solver_record(const phys_solver_context *context, phys_body *body);

void phys_row_init_linear(phys_row *row, phys_body *body_a, const float arm_a[3], phys_body *body_b,
                          const float arm_b[3], const float dir[3], phys_row_cache *cache, const float extra[3]);
void phys_row_init_angular(phys_angular_row *row, phys_body *body_a, const float ref_a[3], phys_body *body_b,
                           const float ref_b[3], const float axis[3], phys_row_cache *cache);
void phys_row_init_point(phys_point_row *row, phys_body *body_a, const float arm_a[3], phys_body *body_b,
                         const float arm_b[3], phys_row_cache *cache, float substep_time);
float phys_angular_row_error(const phys_angular_row *row);
void phys_angular_row_keep_point(phys_angular_row *row, const phys_point_row *point);
float phys_row_relative_velocity(const phys_row *row);
float phys_row_separation(const phys_row *row);
void phys_row_response(const phys_row *row, float out[3]);
float phys_row_solve_once(phys_row *row);
void phys_row_apply_impulse(phys_row *row, float impulse);
float phys_row_previous_normal_velocity(const phys_row *row);
void phys_solver_substep(phys_solver_context *context);
void phys_solver_iterate(phys_solver_context *context, int32_t max_rounds, float tolerance);

// Rotates three axis rows by the right-handed rotation of angle about a unit axis.
void phys_rotate_axes(const float in[3][3], const float axis[3], float angle, float out[3][3]);
// Predicts a pose from velocities over time, the angle limited to max_angle.
void phys_predict_pose(const phys_body *body, float time, float max_angle, float axes[3][3], float position[3]);
void phys_predict_body(phys_body *body, float time);
void phys_predict_framed_body(phys_body *body, float time);

// The per-kind constraint work of the island solve; the kinds plug in here.
void phys_constraint_presolve(int32_t kind, void *record, phys_solver_context *context);
void phys_constraint_emit_rows(int32_t kind, void *record, phys_solver_context *context, float substep_time);
void phys_constraint_after_substep(int32_t kind, void *record, float substep_time);
void phys_constraint_finish(int32_t kind, void *record, float step_time);
void phys_constraint_pre_step(phys_world *world, float step_time);
void phys_constraint_post_step(phys_world *world, float step_time);

// The island list index of each record kind.
enum phys_island_kind : int32_t
{
    PHYS_KIND_POINT = 0,
    PHYS_KIND_HINGE_CONSTRAINT = 1,
    PHYS_KIND_ATTACH = 2,
    PHYS_KIND_HINGE_JOINT = 3,
    PHYS_KIND_RAY = 4,
    PHYS_KIND_ACTUATOR = 5,
    PHYS_KIND_SPARE = 6,
    PHYS_KIND_PAIR = 7,
    PHYS_KIND_UPRIGHT = 8,
    PHYS_KIND_FOLLOW = 9,
};

// The in-use list of a kind, in island-list order.
phys_pool *phys_world_kind_pool(phys_world *world, int32_t kind);
// The link that follows a record of a kind in its in-use list.
void *phys_record_next(int32_t kind, void *record);

// Adds one record's constraint and contact counts to its bodies.
void phys_count_record(int32_t kind, void *record);
int32_t phys_manifold_points(const phys_contact_manifold *manifolds);
void phys_solver_module_link();

// --- Constraint kinds in the solver ------------------------------------------------------

constexpr float PHYS_LIMIT_MIN_TIME = 0.004166667f;  // 1/240 s: the shortest divisor of limit targets
constexpr float PHYS_AXIS_BIAS_FAST = -119.99999f;
constexpr float PHYS_SIN_LIMIT_MARGIN = 0.043619f;  // sine of 2.5 degrees
constexpr float PHYS_LIMIT_MARGIN = 0.043633231f;   // 2.5 degrees
constexpr float PHYS_ANGULAR_BIAS_FLOOR = -5.0f;
constexpr float PHYS_ROPE_BIAS_FLOOR = -1700.0f;
constexpr float PHYS_CONTACT_BIAS_FLOOR = -170.0f;
constexpr float PHYS_ROW_UNBOUNDED = 10000000.0f;

inline constexpr float PHYS_IDENTITY_AXES[3][3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}};
inline constexpr float PHYS_ZERO_VECTOR[3] = {0.0f, 0.0f, 0.0f};

// A body's axes; a missing body is the world.
inline const float (*phys_body_axes(const phys_body *body))[3] { return body ? body->axes : PHYS_IDENTITY_AXES; }

// A local vector of a pose turned into world axes (sum of local_k axis_k).
inline void phys_axes_apply(const float axes[3][3], const float local[3], float out[3])
{
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = local[0] * axes[0][k] + local[1] * axes[1][k] + local[2] * axes[2][k];
    Math_CopyVec3(r, out);
}

// A world vector in a pose's local axes.
inline void phys_axes_unapply(const float axes[3][3], const float world[3], float out[3])
{
    float r[3];
    for (int k = 0; k < 3; k++)
        r[k] = Math_DotVec3(axes[k], world);
    Math_CopyVec3(r, out);
}

// Rotates a vector by the right-handed rotation of angle about a unit axis.
void phys_rotate_vector(const float v[3], const float axis[3], float angle, float out[3]);
// Turns v by the smallest rotation that takes from onto to (both unit); no
// rotation when they are (anti)parallel within |from x to|^2 < 0.00001.
void phys_rotate_smallest(const float from[3], const float to[3], const float v[3], float out[3]);
// The perpendiculars of a unit axis used by the hinge rows.
void phys_axis_perpendiculars(const float axis[3], float perp1[3], float perp2[3]);
// The limit targets of a row: s = -error/h' as the target while inside the
// limit, else a position-pass bias of 0.3 s, never below floor.
void phys_limit_targets(float error, float h, float floor, float *target, float *bias);
// The axis bias of the hinge axis rows: error x -0.5/h, or x -119.99999 at
// h of 1/240 s or less.
float phys_axis_bias(float error, float h);

phys_row *phys_emit_linear(phys_solver_context *context, int32_t list, phys_body *a, const float arm_a[3], phys_body *b,
                           const float arm_b[3], const float dir[3], phys_row_cache *cache, const float extra[3]);
phys_angular_row *phys_emit_angular(phys_solver_context *context, phys_body *a, const float ref_a[3], phys_body *b,
                                    const float ref_b[3], const float axis[3], phys_row_cache *cache, float lo,
                                    float hi);

void phys_joint_prepare(phys_hinge_joint *joint);
void phys_joint_emit_rows(phys_hinge_joint *joint, phys_solver_context *context, float substep_time);
void phys_point_emit_rows(phys_point_constraint *constraint, phys_solver_context *context, float substep_time);
void phys_point_store_load(phys_point_constraint *constraint);
void phys_attach_begin_step(phys_attach_constraint *constraint, float step_time);
void phys_attach_advance(phys_attach_constraint *constraint, float substep_time);
void phys_attach_end_step(phys_attach_constraint *constraint);
void phys_attach_emit_rows(phys_attach_constraint *constraint, phys_solver_context *context, float substep_time);
void phys_hinge_constraint_prepare(phys_hinge_constraint *constraint);
void phys_hinge_constraint_emit_rows(phys_hinge_constraint *constraint, phys_solver_context *context,
                                     float substep_time);
void phys_actuator_begin_step(phys_actuator_constraint *constraint, float step_time);
void phys_actuator_advance(phys_actuator_constraint *constraint, float substep_time);
void phys_actuator_end_step(phys_actuator_constraint *constraint);
void phys_actuator_emit_rows(phys_actuator_constraint *constraint, phys_solver_context *context, float substep_time);
void phys_align_emit_rows(phys_spare_constraint *constraint, phys_solver_context *context, float substep_time);
void phys_align_measure(phys_spare_constraint *constraint, float step_time);

// Two row emitters without a constraint kind of their own.
struct phys_lock_record
{
    phys_body *body_a;
    phys_body *body_b;
    float force_limit;
    float torque_limit;
    phys_row_cache caches[6];
};
struct phys_motor_record
{
    phys_body *body_a;
    phys_body *body_b;
    float axis[3];  // in A's frame
    float speed;
    float strength;
    uint8_t enabled;
    phys_row_cache cache;
};
void phys_lock_emit_rows(phys_lock_record *record, phys_solver_context *context, float substep_time);
void phys_motor_emit_rows(phys_motor_record *record, phys_solver_context *context, float substep_time);

void phys_wheel_prepare(phys_ray *wheel);
void phys_wheel_emit_rows(phys_ray *wheel, phys_solver_context *context, float substep_time);
void phys_wheel_finish(phys_ray *wheel, float step_time);
void phys_upright_emit_rows(phys_upright_constraint *constraint, phys_solver_context *context, float substep_time);
void phys_follow_emit_rows(phys_follow_constraint *constraint, phys_solver_context *context, float substep_time);

// --- Contacts in the solver ----------------------------------------------------------------

void phys_pair_emit_rows(phys_body_pair *pair, phys_solver_context *context, float substep_time);
void phys_manifold_fill(phys_manifold_block *block, phys_body *body_a, phys_body *body_b,
                        const phys_contact_manifold *manifold, float substep_time);

// --- Row measures ----------------------------------------------------------------------------

float phys_row_closing_velocity(const phys_row *row);
void phys_point_row_velocity(const phys_point_row *row, float out[3]);
void phys_point_row_error(const phys_point_row *row, float out[3]);
float phys_angular_row_velocity(const phys_angular_row *row);
// === Broadphase, narrowphase and contact manifolds ========================================

void bp_sap_swap(bp_sap *sap, bp_sap_endpoint **left, bp_sap_endpoint **right);
void bp_sap_sort_axis(bp_sap *sap, bp_sap_endpoint **items, int32_t count);
// Appends a candidate pair to the running pass's lists (framed owners second,
// none for two framed owners); nothing outside a pass or when scratch is full.
void bp_env_emit_candidate(bp_geom_inst *first, bp_geom_inst *second, bp_gjk_cache_data *cache);
// The awake entries' swept boxes, clusters, terrain queries and gathering.
void bp_env_update_pass();
int32_t bp_sort_axis();

// One wave of the update: the awake entries from first up to end.
struct bp_wave
{
    bp_entry *first;
    bp_entry *end;
    int32_t count;
};
// Swept boxes (bound jobs), the sort along the axis of greatest spread,
// clusters of at most 170 units and one terrain query per cluster (pair jobs).
void bp_env_update_wave(const bp_wave *wave);
// Stable sort by the minimum corner on the current sort axis.
void bp_env_sort_entries(bp_entry **entries, int32_t count);
// Job callbacks of the update: a bound job's data word is its result box,
// a pair job's its query slot.
void bp_env_update_bounds_job(ZidePhysicsCommand *command);
void bp_env_pair_job(ZidePhysicsCommand *command);
// What one entry meets of a terrain query's world pieces and groups:
// candidate pairs, fired triggers and woken groups.
void bp_env_gather_geom(bp_geom_inst *geom, const bp_query_result *result);
void bp_env_gather_object(bp_object *object, const bp_query_result *result);
// Moves each member of a fast compound to its first time of impact.
void bp_env_sweep_object(bp_object *object, const bp_query_result *result);

constexpr int32_t PHYS_FEATURE_BUFFER = 16384;

// What one collide job works with.
struct phys_collide_context
{
    phys_feature_query features[2];
    float basis[3][3];  // t1, t2, n
    phys_frame to_second_body;
    phys_feature_vertex **polygon;
    int32_t polygon_count;
    phys_arena slice;
    phys_arena local;
    phys_contact_manifold *head;
    phys_contact_manifold *tail;
    alignas(16) uint8_t buffer[PHYS_FEATURE_BUFFER];
};

void phys_collide_context_init(phys_collide_context *context, uint8_t *slice, uint32_t size);

// One collide job: its candidates, its slice of the contact arena and its
// manifolds.
struct bp_collide_job
{
    phys_contact_manifold *result;
    uint8_t *slice;
    uint32_t slice_size;
    bp_candidate_pair *first;
    phys_collide_context *context;
};
// The narrowphase of one job: a GJK query per candidate, a manifold per contact.
void phys_gjk_collide_job(ZidePhysicsCommand *command);
// One job per non-empty pair list, then the filing of their manifolds.
void bp_env_run_collide_jobs(bp_pair_lists *lists);
// Files each manifold under its body pair (the one it was matched with, else
// the pair of its entries' owners; dropped when none can be had).
void bp_env_file_contacts(phys_contact_manifold *manifold);
// Builds the candidate's manifold from a query that found contact and appends
// it to the context's list; false when the slice has no room for it.
bool phys_build_manifold(phys_collide_context *context, const bp_candidate_pair *pair, const phys_gjk_state *state,
                         const phys_gjk_input *input);

void phys_feature_refine(phys_feature_query *query);
// Projects the vertices on the contact plane (x along t2, y along t1) and
// builds their hull from the query's arena.
bool phys_feature_project(phys_feature_query *query, const float basis[3][3]);
bool phys_feature_hull(phys_feature_query *query);
void phys_point_sort(phys_feature_vertex **items, int32_t count);
void phys_alignment_sort(phys_feature_vertex **items, int32_t count);
// The intersection of the two queries' hulls into the context's polygon.
void phys_polygon_intersect(phys_collide_context *context);
// Clips the segment a-b to the convex polygon (counter-clockwise) into the
// context's polygon: the two clipped ends, or 0 when nothing is left.
int32_t phys_segment_clip(phys_collide_context *context, phys_feature_vertex *const *polygon, int32_t count,
                          const phys_feature_vertex *a, const phys_feature_vertex *b);
// A contact-plane polygon: its vertices in counter-clockwise order.
struct phys_contact_polygon
{
    phys_feature_vertex *const *vertices;
    int32_t count;
};
// Where two polygons' boundaries cross, and the edges (by their first
// vertex) of each that cross there.
struct phys_polygon_crossing_record
{
    float x;
    float y;
    int32_t first;
    int32_t second;
};
// From the record's edges on, finds edges of the two polygons that cross
// (touching counts) and stores the point and the edges.  When the record's
// own edges are within 0.0001 of parallel the answer is the first's current
// vertex.  False when no edge crosses once the first chain wraps round.
bool phys_polygon_crossing(phys_collide_context *context, phys_polygon_crossing_record *record,
                           const phys_contact_polygon &first, const phys_contact_polygon &second);
