// The physics library: its system layer (tl_), the rigid-body world with its
// pools, bodies, body pairs, islands and solver (phys_), and the command record
// through which its jobs run on worker queue 19.
//
// The library keeps one world, reached through one pointer, that owns every
// body, framed body, body pair and constraint.  All of them are carved from one
// memory block sized from a layout table at start-up; nothing is allocated from
// the heap after that.  The library raises no errors: exhausted pools answer
// null and the callers report it in their own words.
//
// The world uses a right-handed frame with gravity along -Y.  A pose is three
// axis rows and a position: row k is the world direction of local axis k.

// --- Worker queue commands -----------------------------------------------------------

// The command record through which the physics job modules use worker queue
// 19 ("zide physics").  The queue copies the whole record and runs the job
// function of its descriptor with the address of the copy, exactly once per
// posted command.
#pragma once

#include "universal/base.h"

struct ZidePhysicsCommand;

// A job descriptor: its first word is the function to run.
struct ZidePhysicsJob
{
    void (*run)(ZidePhysicsCommand *command);
};

struct ZidePhysicsCommand
{
    uint8_t arguments[56];      // the job's own data
    const ZidePhysicsJob *job;  // byte 56
    uint8_t extra[8];
};
static_assert(sizeof(ZidePhysicsCommand) == 68);
static_assert(offsetof(ZidePhysicsCommand, job) == 56);

// --- Collision-geometry visitors -----------------------------------------------------

#include "collision/collision.h"

// Gathers pieces of the static world for the queries of a moving body.
class colgeom_visitor_t
{
public:
    virtual ~colgeom_visitor_t() = default;
    virtual void reset() {}
    virtual void end() {}
    virtual void visit_triangle_group(const void *group) = 0;
    virtual void visit_brush(const void *brush) = 0;
    // Collects what touches the box grown by extents, for the content mask.
    virtual void query_box(const float mins[3], const float maxs[3], int32_t contentMask, const float extents[3]) = 0;
};

// Visits the static world's brushes and triangle groups that touch the box.
void Phys_VisitStaticWorldInBox(colgeom_visitor_t *visitor, const float mins[3], const float maxs[3],
                                int32_t contentMask);
// Visits what a sphere of the radius swept from start to end may touch: the
// brushes and triangle groups of the leaves it crosses that pass a swept-box
// test, the brush trees walked along the segment.
void Phys_VisitStaticWorldAlongSegment(colgeom_visitor_t *visitor, const float start[3], const float end[3],
                                       float radius, int32_t contentMask);

// A visitor with a fixed list of at most Capacity pieces that caches its last
// query: a box strictly inside the grown box of the previous query, with the
// same mask, keeps the list.
template <int Capacity>
class colgeom_visitor_inlined_t : public colgeom_visitor_t
{
public:
    void visit_brush(const void *brush) override
    {
        if (count < Capacity)
            hits[count++] = TraceListEntry{1, brush};
    }
    void visit_triangle_group(const void *group) override
    {
        if (count < Capacity)
            hits[count++] = TraceListEntry{0, group};
    }
    void query_box(const float mins[3], const float maxs[3], int32_t mask, const float extents[3]) override
    {
        bool inside = mask == contentMask;
        for (int axis = 0; inside && axis < 3; axis++)
            inside = mins[axis] > bounds[0][axis] && maxs[axis] < bounds[1][axis];
        if (inside)
            return;
        for (int axis = 0; axis < 3; axis++)
        {
            bounds[0][axis] = mins[axis] - extents[axis];
            bounds[1][axis] = maxs[axis] + extents[axis];
        }
        contentMask = mask;
        count = 0;
        Phys_VisitStaticWorldInBox(this, bounds[0], bounds[1], mask);
    }
    // Forgets the cached box and the list.
    void clear()
    {
        count = 0;
        contentMask = 0;
        for (int axis = 0; axis < 3; axis++)
        {
            bounds[0][axis] = 1e38f;
            bounds[1][axis] = -1e38f;
        }
    }

    int32_t count = 0;
    float bounds[2][3] = {{1e38f, 1e38f, 1e38f}, {-1e38f, -1e38f, -1e38f}};
    int32_t contentMask = 0;
    TraceListEntry hits[Capacity] = {};
};

// --- System layer ----------------------------------------------------------------------

// Allocation flag: the call may fail silently (no failure message).
constexpr uint32_t TL_ALLOC_QUIET = 2;
constexpr int32_t TL_VERSION = 0x10400;
constexpr int32_t TL_SCRATCH_SIZE = 16384;
constexpr int32_t TL_SCRATCH_ALIGN = 16;
constexpr int32_t TL_ERROR_TEXT_MAX = 511;
constexpr int32_t TL_PATH_MAX = 1023;

struct tl_file
{
    void *data;
    int32_t size;
    int32_t reserved;
};

// The host entry points; every absent one falls back to the C library.
struct tl_callbacks
{
    uint8_t (*load_file)(const char *path, tl_file *file, int32_t alignment, uint32_t flags);
    void (*release_file)(tl_file *file);
    void (*error)(const char *message);
    void (*warning)(const char *message);
    void (*print)(const char *message);
    void *(*alloc)(int32_t size, int32_t alignment, uint32_t flags);
    void *(*realloc)(void *block, int32_t size, int32_t alignment, uint32_t flags);
    void (*free)(void *block);
};

// Profiling hooks, each called only when set; they may run on worker threads.
struct phys_profile_hooks
{
    void (*begin)(int32_t id);
    void (*end)(int32_t id);
    void (*count)(int32_t kind, int32_t value);
};

// A library module object; tl_notify_modules calls its third operation.
class tl_module
{
public:
    virtual ~tl_module() = default;
    virtual void notify() = 0;
    tl_module *next = nullptr;
};

void tl_set_callbacks(const tl_callbacks *table);
const tl_callbacks *tl_get_callbacks();
// A multiple of 16 asked with an alignment of 15 or less is served 16-aligned.
void *tl_alloc(int32_t size, int32_t alignment, uint32_t flags);
// Copies at most the smaller of the old and the new size.
void *tl_realloc(void *block, int32_t size, int32_t alignment, uint32_t flags);
void tl_free(void *block);
void tl_error(const char *format, ...) ATTR_PRINTF(1, 2);
int tl_report_error(const char *message);
void *tl_acquire_scratch();
void tl_release_scratch();
bool tl_load_file(const char *name, tl_file *file, int32_t alignment, uint32_t flags);
void tl_release_file(tl_file *file);
int32_t tl_version();
int32_t tl_status();
void tl_reset_reserved();
void tl_notify_modules();
void tl_add_module(tl_module *module);
int64_t tl_time_usec();
// Live allocations (diagnostic).
int32_t tl_live_allocations();
void phys_set_profile_hooks(const phys_profile_hooks *hooks);
// Fits the library to the engine: a fixed user arena of arenaSize bytes serves
// the allocations; loading files and the other unused entries are fatal.
void TL_InstallEngineCallbacks(int32_t arenaSize);

// --- World creation and memory layout ----------------------------------------------------

struct phys_world_params
{
    int32_t max_bodies;
    int32_t max_framed_bodies;
    int32_t contact_memory;
    int32_t max_points;
    int32_t max_hinge_constraints;
    int32_t max_attach_points;
    int32_t max_hinge_joints;
    int32_t max_vehicle_a;
    int32_t max_actuators;
    int32_t max_spare;
    int32_t max_body_pairs;
    int32_t max_vehicle_b;
    int32_t max_vehicle_c;
};
static_assert(sizeof(phys_world_params) == 52);

struct phys_layout_row
{
    uint32_t size;
    uint32_t alignment;
    uint32_t count;
    uint8_t pooled;
};
static_assert(sizeof(phys_layout_row) == 16);

constexpr int32_t PHYS_LAYOUT_MAX_ROWS = 64;
constexpr int32_t PHYS_WORLD_LAYOUT_ROWS = 15;

struct phys_memory_layout
{
    phys_layout_row rows[PHYS_LAYOUT_MAX_ROWS];
    int32_t row_count;
};
static_assert(sizeof(phys_memory_layout) == 1028);

// A bump region: allocation raises cursor to the alignment and advances it.
struct phys_arena
{
    uint8_t *start;
    uint8_t *end;
    uint8_t *cursor;
    uint8_t *mark;
};

struct phys_memory_block
{
    uint32_t size;
    uint32_t alignment;
    void *base;
    phys_arena arena;
};

struct phys_pool
{
    void *free;
    void *live;
    int32_t count;
    phys_memory_block *block;
};

// Sums a layout table: each row raises the running size to its alignment and
// adds size x count; the largest alignment is kept.
void phys_layout_size(const phys_memory_layout *layout, uint32_t *size, uint32_t *alignment);
// Allocates the block of a layout table with tl_alloc; false when that fails.
bool phys_memory_block_init(phys_memory_block *block, const phys_memory_layout *layout);
// Carves bytes from a block's arena (lock-free); null when they do not fit.
void *phys_memory_block_carve(phys_memory_block *block, uint32_t size, uint32_t alignment);

// --- Bodies ------------------------------------------------------------------------------

struct phys_frame
{
    float axes[3][3];
    float position[3];
};

constexpr uint32_t PHYS_BODY_RESTING = 0x04;
constexpr uint32_t PHYS_BODY_ASLEEP = 0x08;
constexpr uint32_t PHYS_BODY_FIXED = 0x10;
constexpr uint32_t PHYS_BODY_FRAMED = 0x20;
constexpr uint32_t PHYS_BODY_UNSOLVED = 0x40;
constexpr uint32_t PHYS_BODY_NO_SLEEP = 0x80;

constexpr float PHYS_BODY_MAX_SUBSTEP = 0.033898305f;  // 1/29.5 s
constexpr float PHYS_BODY_MAX_ANGULAR_SPEED = 1000.0f;
constexpr float PHYS_BODY_INITIAL_MOTION = 1000.0f;
constexpr float PHYS_PREDICTION_MAX_ANGLE = 0.6108652f;  // 35 degrees
constexpr float PHYS_FRAMED_PREDICTION_MAX_ANGLE = 1000.0f;
constexpr float PHYS_GRAVITY = -9.8f;
constexpr int32_t PHYS_ISLAND_LIST_COUNT = 10;

struct phys_solver_body;

struct phys_body
{
    float sweep_start[3];
    float sweep_delta[3];
    float sweep_fraction;
    float axes[3][3];
    float position[3];
    float predicted_axes[3][3];
    float predicted_position[3];
    float inverse_inertia[3];
    float gravity[3];
    float velocity[3];
    float angular_velocity[3];
    float saved_velocity[3];
    float saved_angular_velocity[3];
    float force[3];  // impulses between steps, forces during a step
    float torque[3];
    float inverse_mass;
    float max_angular_speed;
    float max_substep;
    uint32_t flags;
    int32_t renormalise_count;
    phys_solver_body *solver_body;
    int32_t constraint_count;
    int32_t contact_rows;
    int32_t rest_contact_rows;
    float rest_timer;
    float motion;
    void *island_lists[PHYS_ISLAND_LIST_COUNT];  // on an island head: its records by kind
    phys_body *island_root;
    phys_body *island_tail;
    phys_body *island_next;
    int32_t island_size;
    int32_t island_substeps;
    float island_time;
    phys_body *next_island;
    const phys_frame *frame;  // framed bodies: the frame followed
};

// A body of the world's body pool.
struct phys_dynamic_body : phys_body
{
    phys_dynamic_body *prev;
    phys_dynamic_body *next;
};

// A kinematic body of infinite mass that follows a frame.
struct phys_framed_body : phys_body
{
    phys_frame own_frame;
    phys_framed_body *prev;
    phys_framed_body *next;
};

void phys_body_init(phys_body *body, float mass, const float inertia[3], const phys_frame *pose,
                    const float velocity[3], const float angular_velocity[3], int32_t rest_contact_rows);
void phys_framed_body_init(phys_framed_body *body, const phys_frame *frame);
void phys_framed_body_set_frame(phys_framed_body *body, const phys_frame *frame);
void phys_fixed_body_init(phys_body *body);
void phys_body_set_inverse_inertia(phys_body *body, const float inertia[3]);
void phys_body_set_mass(phys_body *body, float mass);
float *phys_body_apply_impulse(phys_body *body, const float impulse[3], const float point[3], float torque_scale);
void phys_box_mass_properties(const float size[3], float inertia[3], float *volume);
void phys_sphere_mass_properties(float radius, float inertia[3], float *volume);
// Points are four floats apart.
void phys_points_bounds(const float *points, int32_t count, float extents[3], float centre[3]);
void phys_points_bounding_sphere(const float *points, int32_t count, float *radius, float centre[3]);
void phys_frame_velocity(const phys_frame *current, const phys_frame *target, float time, float linear[3],
                         float angular[3]);
void phys_frame_point_velocity(const phys_frame *current, const phys_frame *target, const float offset[3], float time,
                               float linear[3], float angular[3]);
void phys_bodies_mass_centre(phys_body *const *bodies, int32_t count, float centre[3], float momentum[3], float *mass);
void phys_bodies_launch_to_point(phys_body *const *bodies, int32_t count, const float target[3], float *distance_sq);
// A record that watches a body's cached impulses against a limit: the count
// grows by one when any impulse's magnitude reaches 0.95 x limit / the
// body's inverse mass.
struct phys_overload_record
{
    phys_body *body;
    float limit;
    int32_t count;
    float impulses[3];
};
void phys_count_overload(phys_overload_record *record);

// --- Constraint records ------------------------------------------------------------------

// {stamp, value}: a row's impulse over the substep time, valid only at the
// solver's current stamp.
struct phys_row_cache
{
    int32_t stamp;
    float value;
};
static_assert(sizeof(phys_row_cache) == 8);

// Every constraint record begins with its two bodies and its island link.
struct phys_constraint
{
    phys_body *body_a;
    phys_body *body_b;
    void *island_next;
};

struct phys_point_constraint : phys_constraint
{
    float anchor_a[3];  // in A's frame
    float anchor_b[3];  // in B's frame
    phys_row_cache caches[3];
    float load;  // squared length of the three cached forces, after each island solve
    uint32_t load_words[2];
    uint8_t load_flag;
    phys_point_constraint *prev;
    phys_point_constraint *next;
};

// Flags of the hinge constraint: which twist limit rows the coming substeps emit.
constexpr int32_t PHYS_HINGE_LOWER_ACTIVE = 0x1;
constexpr int32_t PHYS_HINGE_UPPER_ACTIVE = 0x2;

// A hinge with twist limits and dry friction, made from constraint assets.
struct phys_hinge_constraint : phys_constraint
{
    float anchor_a[3];
    float anchor_b[3];
    float axis_a[3];
    float axis_b[3];
    float perp_a1[3];
    float perp_a2[3];
    float ref_a[3];
    float twist_min_ref_b[3];
    float twist_max_ref_b[3];
    float friction;
    int32_t flags;
    phys_row_cache caches[8];  // point x, y, z, friction, axis 1, axis 2, lower, upper
    phys_hinge_constraint *prev;
    phys_hinge_constraint *next;
};

constexpr int32_t PHYS_ATTACH_ENABLED = 0x1;
constexpr int32_t PHYS_ATTACH_DAMP_AT_B = 0x2;

// A rope: the distance between two anchors kept between two lengths.
struct phys_attach_constraint : phys_constraint
{
    float anchor_a[3];
    float anchor_b[3];
    float min_length;
    float length;  // current maximum length
    float target_length;
    float length_rate;
    float side_damping;
    int32_t flags;
    phys_row_cache caches[3];  // maximum length, minimum length, side damping
    phys_attach_constraint *prev;
    phys_attach_constraint *next;
};

// A swing cone of the hinge joint: unit axis in A's frame and its half angle.
struct phys_cone
{
    float axis[3];
    float cos_angle;
    float sin_angle;
    float cos_inner;  // cosine of the angle 2.5 degrees inside the limit
};

constexpr uint32_t PHYS_JOINT_CONE0 = 0x1;
constexpr uint32_t PHYS_JOINT_CONE1 = 0x2;
constexpr uint32_t PHYS_JOINT_HINGE = 0x4;
constexpr uint32_t PHYS_JOINT_SWING_TWIST = 0x8;
constexpr uint32_t PHYS_JOINT_LOWER_ACTIVE = 0x10;
constexpr uint32_t PHYS_JOINT_UPPER_ACTIVE = 0x20;
constexpr uint32_t PHYS_JOINT_DAMPED = 0x40;
constexpr int32_t PHYS_JOINT_MAX_CONES = 2;

// The general two-body joint: a ball-and-socket point plus either a hinge
// axis with twist limits or swing cones with twist limits.
struct phys_hinge_joint : phys_constraint
{
    float anchor_a[3];
    float anchor_b[3];
    uint32_t flags;
    // point x, y, z, damping, hinge axis 1, hinge axis 2, lower twist, upper twist, cone 0, cone 1
    phys_row_cache caches[10];
    float axis_a[3];
    float axis_b[3];
    float perp_a1[3];
    float perp_a2[3];
    float ref_a[3];
    float twist_min_ref_b[3];
    float twist_max_ref_b[3];
    phys_cone cones[PHYS_JOINT_MAX_CONES];
    int32_t cone_count;
    float damping;
    phys_hinge_joint *prev;
    phys_hinge_joint *next;
};

constexpr uint32_t PHYS_RAY_HIT = 0x1;
constexpr uint32_t PHYS_RAY_BUMP_STOP = 0x2;
constexpr uint32_t PHYS_RAY_SLIDING = 0x4;
constexpr uint32_t PHYS_RAY_STEERED = 0x8;  // turned by phys_wheel_steer

// The words of a wheel's state.
enum phys_wheel_word : int32_t
{
    PHYS_WHEEL_SPIN = 0,
    PHYS_WHEEL_SPIN_RESPONSE = 1,
    PHYS_WHEEL_ANGLE = 2,
    PHYS_WHEEL_COMPRESSION = 3,
    PHYS_WHEEL_LOAD = 4,
};

// The wheel settings, in order.
enum phys_wheel_setting : int32_t
{
    PHYS_WHEEL_ROLLING_GRIP = 0,
    PHYS_WHEEL_SIDE_GRIP = 1,
    PHYS_WHEEL_STIFFNESS = 2,
    PHYS_WHEEL_DAMPING = 3,
    PHYS_WHEEL_TRAVEL = 4,
    PHYS_WHEEL_SIDE_LEVER = 5,
    PHYS_WHEEL_ROLLING_LEVER = 6,
    PHYS_WHEEL_SETTINGS = 7,
};

struct phys_row;
struct phys_contact_row;

// A wheel: a body-attached ray and the constraint of the body it stands on.
// body_a is the vehicle's body, body_b the body under the wheel (null while
// the last cast hit nothing); hit point and normal are in body_b's frame,
// the other vectors in body_a's.
struct phys_ray : phys_constraint
{
    float hit_point[3];
    float hit_normal[3];  // pointing up, out of the ground
    float origin[3];      // wheel centre
    float direction[3];   // unit suspension direction, toward the ground
    float offset[3];      // axle direction
    float half_length;    // the wheel radius
    float settings[PHYS_WHEEL_SETTINGS];
    float scale_a;     // drive speed scale
    float scale_b;     // drive strength scale
    float drive;       // wheel speed the drive aims at
    float drive_data;  // drive strength
    float brake;       // brake strength
    float wheel_state[5];
    int32_t braking;  // 0 driven, 1 braked
    uint32_t ray_flags;
    phys_row_cache caches[4];  // bump stop, suspension, side, rolling
    phys_contact_row *suspension_row;
    phys_row *side_row;
    phys_row *rolling_row;
    phys_ray *prev;
    phys_ray *next;
};

// An angular servo that turns B towards a frame held by A.
struct phys_actuator_constraint : phys_constraint
{
    phys_frame current;  // in A's frame
    phys_frame target;   // in A's frame
    float drive[3];      // angular velocity that carries current onto target over the step
    float strength;
    float strength_scale;
    uint8_t enabled;
    phys_row_cache caches[3];
    phys_actuator_constraint *prev;
    phys_actuator_constraint *next;
};

// The alignment constraint (the spare kind): one angular alignment of A to a
// world direction.
struct phys_spare_constraint : phys_constraint
{
    float axis[3];     // in A's frame
    float basis_u[3];  // the measuring plane, in A's frame
    float basis_v[3];
    float ref_a[3];
    float ref_world[3];
    float elapsed;
    float angle;
    uint8_t enabled;
    phys_row_cache caches[1];
    phys_spare_constraint *prev;
    phys_spare_constraint *next;
};

// Keeps a vehicle upright (A the vehicle, B the fixed body).
struct phys_upright_constraint : phys_constraint
{
    phys_row_cache caches[4];
    uint8_t upright;
    uint8_t one_sided;
    float damping;
    float strength;
    phys_upright_constraint *prev;
    phys_upright_constraint *next;
};

struct phys_framed_body;

// Pulls a vehicle towards a framed body (B): tether, heading and tilt limit.
struct phys_follow_constraint : phys_constraint
{
    phys_frame target_frame;
    float anchor_a[3];
    phys_framed_body *target_body;
    phys_row_cache caches[4];  // x, y, heading, tilt
    phys_follow_constraint *prev;
    phys_follow_constraint *next;
};

// --- Body pairs and contact manifolds ------------------------------------------------------

// The solver's part of a contact's warm-start record: normal, tangent, third.
struct phys_contact_warm
{
    phys_row_cache caches[3];
};

struct phys_body_pair;

struct phys_contact_manifold
{
    float normal[3];
    float friction;
    float bounce;
    float max_bounce_speed;
    uint32_t flags;
    int32_t point_count;
    float (*points_a)[3];
    float (*points_b)[3];
    phys_contact_warm *warm;
    phys_contact_manifold *next;
    void *second_entry;
    float closing_fraction;
    void *candidate_pair;
    phys_body_pair *matched_pair;
};

struct phys_body_pair
{
    phys_body *body_a;
    phys_body *body_b;
    void *island_next;
    phys_contact_manifold *manifolds;
    phys_contact_manifold *manifolds_previous;
    int32_t kind;
    phys_body_pair *left;
    phys_body_pair *right;
    int32_t balance;
    uint32_t key_low;
    uint32_t key_high;
    phys_body_pair *prev;
    phys_body_pair *next;
};

// --- Solver contexts ---------------------------------------------------------------------

constexpr int32_t PHYS_SOLVER_CONTEXTS = 6;
constexpr int32_t PHYS_STEP_CONTEXTS = 3;
constexpr int32_t PHYS_ROW_LIST_COUNT = 5;

struct phys_row_list
{
    void *head;
    void *tail;
};

// One island group of one substep; the payload of one solver job.
struct phys_solver_context
{
    int32_t stamp_base;
    int32_t stamp_next;
    int32_t velocity_iterations;
    int32_t position_iterations;
    phys_body *islands;
    int32_t stamp_current;
    int32_t stamp_store;
    int32_t velocity_rounds;
    int32_t position_rounds;
    float velocity_tolerance;
    float position_tolerance;
    float substep_time;
    phys_arena scratch;
    phys_solver_body *solver_bodies[2];
    int32_t body_count;
    phys_row_list rows[PHYS_ROW_LIST_COUNT];  // linear, point, angular, contact, manifold blocks
};
static_assert(sizeof(phys_solver_context) == 116);

struct phys_solver_groups
{
    int32_t count;
    phys_solver_context *contexts;
};

// --- The world ---------------------------------------------------------------------------

constexpr uint32_t PHYS_WORLD_COLLIDING = 0x1;
constexpr float PHYS_WORLD_MAX_SUBSTEP = 0.05128205f;  // 1/19.5 s
constexpr int32_t PHYS_WORLD_VELOCITY_ITERATIONS = 8;
constexpr int32_t PHYS_WORLD_POSITION_ITERATIONS = 4;

struct phys_world
{
    uint32_t flags;
    float substep_time;
    int32_t solver_stamp;
    void (*collision_callback)();
    float max_substep_time;
    int32_t velocity_iterations;
    int32_t position_iterations;
    phys_body fixed_body;
    phys_body_pair *pair_tree;
    phys_pool framed_bodies;
    phys_pool bodies;
    phys_pool body_pairs;
    phys_arena contacts;
    phys_arena contacts_previous;
    phys_pool points;
    phys_pool hinge_constraints;
    phys_pool attach_points;
    phys_pool hinge_joints;
    phys_pool vehicle_a;
    phys_pool vehicle_b;
    phys_pool vehicle_c;
    phys_pool actuators;
    phys_pool spares;
    void *step_scratch;
    int32_t step_scratch_size;
    phys_solver_context solver_contexts[PHYS_SOLVER_CONTEXTS];
};

extern phys_world *phys_world_singleton;

void phys_world_params_init(phys_world_params *params);
void phys_world_add_layout(const phys_world_params *params, phys_memory_layout *layout);
// Places the world in the block and publishes it; false when it does not fit.
bool phys_world_create(const phys_world_params *params, phys_memory_block *block);
phys_world *phys_world_place(const phys_world_params *params, phys_memory_block *block);
void phys_world_construct(phys_world *world);
void phys_world_destroy();
void phys_world_teardown(phys_world *world);
phys_body *phys_world_fixed_body();
void phys_world_set_max_substep(float seconds);
float phys_world_get_max_substep();
void phys_world_set_velocity_iterations(int32_t n);
int32_t *phys_world_get_velocity_iterations(int32_t *out);
void phys_world_set_position_iterations(int32_t n);
int32_t *phys_world_get_position_iterations(int32_t *out);
void phys_world_set_collision_callback(void (*callback)());
void phys_world_set_step_scratch(void *scratch, int32_t size);
void phys_world_clear_step_scratch();
phys_arena *phys_world_contact_arena();
int32_t phys_world_body_count();
int32_t phys_world_framed_body_count();
int32_t phys_world_point_count();
int32_t phys_world_hinge_constraint_count();
int32_t phys_world_attach_point_count();
int32_t phys_world_hinge_joint_count();
int32_t phys_world_vehicle_a_count();
int32_t phys_world_actuator_count();
int32_t phys_world_spare_count();
int32_t phys_world_body_pair_count();
int32_t phys_world_vehicle_b_count();
int32_t phys_world_vehicle_c_count();

// --- Pools, constraints and pairs ----------------------------------------------------------

phys_body *phys_world_alloc_body();
phys_framed_body *phys_world_alloc_framed_body();
void phys_world_free_body(phys_body *body);
void phys_world_free_framed_body(phys_framed_body *body);
phys_point_constraint *phys_world_create_point_constraint(phys_body *a, phys_body *b);
phys_hinge_constraint *phys_world_create_hinge_constraint(phys_body *a, phys_body *b);
phys_attach_constraint *phys_world_create_attach_constraint(phys_body *a, phys_body *b);
phys_hinge_joint *phys_world_create_hinge_joint(phys_body *a, phys_body *b);
phys_ray *phys_world_create_vehicle_a(phys_body *a, phys_body *b);
phys_upright_constraint *phys_world_create_vehicle_b(phys_body *a, phys_body *b);
phys_follow_constraint *phys_world_create_vehicle_c(phys_body *a, phys_body *b);
phys_actuator_constraint *phys_world_create_actuator_constraint(phys_body *a, phys_body *b);
phys_spare_constraint *phys_world_create_spare(phys_body *a, phys_body *b);
void phys_world_free_point_constraint(phys_point_constraint *record);
void phys_world_free_hinge_constraint(phys_hinge_constraint *record);
void phys_world_free_attach_constraint(phys_attach_constraint *record);
void phys_world_free_hinge_joint(phys_hinge_joint *record);
void phys_world_free_vehicle_a(phys_ray *record);
void phys_world_free_vehicle_b(phys_upright_constraint *record);
void phys_world_free_vehicle_c(phys_follow_constraint *record);
void phys_world_free_actuator_constraint(phys_actuator_constraint *record);
void phys_world_free_spare(phys_spare_constraint *record);
phys_framed_body *phys_world_find_framed_body(const phys_frame *frame);
void phys_world_remove_body_links(phys_body *body);
void phys_world_remove_framed_links(phys_body *body);
void phys_world_clear_framed();
void phys_world_free_unconstrained_framed();
void phys_world_clear_points();
void phys_world_clear_hinge_constraints();
void phys_world_clear_attach_points();
void phys_world_clear_hinge_joints();
void phys_world_clear_vehicle_a();
void phys_world_clear_actuators();
void phys_world_clear_spares();
void phys_world_clear_vehicle_b();
void phys_world_clear_vehicle_c();
void phys_world_clear_pairs();
void phys_world_clear_all();
void phys_world_count_links();

phys_body_pair *phys_world_find_pair(phys_body *a, phys_body *b);
phys_body_pair *phys_world_find_or_add_pair(phys_body *a, phys_body *b);
void phys_world_pair_tree_remove(phys_body_pair *pair);
void phys_world_free_pair(phys_body_pair *pair);

// --- Islands, solver and step --------------------------------------------------------------

void phys_world_build_islands(phys_world *world, phys_solver_context *contexts, int32_t *max_substeps,
                              float substep_time);
void phys_island_merge(phys_body *a, phys_body *b);
void phys_sort_islands(phys_body **heads, int32_t count);
void phys_run_solver_jobs(const phys_solver_groups *groups, phys_world *world, int32_t stamp_next);
void phys_solve_island(phys_solver_context *context, phys_body *island);

void phys_world_step(float seconds);
void phys_world_simulate(phys_world *world, float seconds);
void phys_world_substep(phys_world *world, float seconds, bool last);
void phys_sort_pairs(phys_body_pair **pairs, int32_t count);

// --- Joints and constraints ----------------------------------------------------------------
// Setting up the constraint records taken from the world's pools.  Angles are
// in radians; vectors are in the frame of the body named.

float phys_vec_normalize(float dst[3], const float src[3]);
void phys_cone_init(phys_cone *cone, const float axis[3], float angle);
void phys_cone_set_angle(phys_cone *cone, float angle);
void phys_joint_set_anchors(phys_hinge_joint *joint, const float anchor_a[3], const float anchor_b[3]);
void phys_joint_set_damping(phys_hinge_joint *joint, float damping);
void phys_joint_set_hinge(phys_hinge_joint *joint, const float axis_a[3], const float axis_b[3], const float ref_a[3],
                          const float ref_b[3], float min_angle, float max_angle);
void phys_joint_set_swing_twist(phys_hinge_joint *joint, const float axis_a[3], const float axis_b[3],
                                const float ref_a[3], const float ref_b[3], float min_angle, float max_angle);
void phys_joint_set_twist_limits(phys_hinge_joint *joint, const float ref_b[3], float min_angle, float max_angle);
void phys_joint_set_axis_ref(phys_hinge_joint *joint, const float axis_a[3], const float ref_a[3]);
// Adds a swing cone; false when the joint already has two.
bool phys_joint_add_cone(phys_hinge_joint *joint, const float axis[3], float angle);
// Moves B so that its anchor meets A's; the squared distance moved.
float phys_joint_snap_body_b(phys_hinge_joint *joint);

void phys_point_set_anchors(phys_point_constraint *constraint, const float anchor_a[3], const float anchor_b[3]);
int32_t phys_attach_init(phys_attach_constraint *constraint, const float anchor_a[3], const float anchor_b[3],
                         float min_length, float length);
float phys_hinge_constraint_init(phys_hinge_constraint *constraint, const float anchor_a[3], const float anchor_b[3],
                                 const float axis_a[3], const float axis_b[3], const float ref_a[3],
                                 const float ref_b[3], float min_angle, float max_angle, float friction);
// frame: B's orientation relative to A; strength: the force limit of the servo.
int32_t phys_actuator_init(phys_actuator_constraint *constraint, float strength, const phys_frame *frame);
float phys_align_angle(const phys_spare_constraint *constraint);
void phys_align_direction_at(const phys_spare_constraint *constraint, float angle, float out[3]);
void phys_align_set_reference(phys_spare_constraint *constraint, const float pivot[3], const float reference[3]);

// --- Body-attached rays (wheels) -----------------------------------------------------------

void phys_ray_init(phys_ray *ray, const float origin[3], const float direction[3], const float offset[3],
                   float half_length, const float settings[PHYS_WHEEL_SETTINGS]);
void phys_ray_set_drive(phys_ray *ray, float speed, float strength);
void phys_ray_get_drive(const phys_ray *ray, float *speed, float *strength);
void phys_ray_set_brake(phys_ray *ray, float strength);
void phys_ray_clear_hit(phys_ray *ray);
// Point and normal in body's frame; the static world is the world's fixed body.
void phys_ray_set_hit(phys_ray *ray, phys_body *body, const float point[3], const float normal[3]);
void phys_ray_world_segment(const phys_ray *ray, const phys_frame *pose, float start[3], float end[3]);
// Moves current towards target by rate x time, or onto it when that overshoots
// or the two are within 0.05.
float phys_approach(float target, float current, float rate, float time);

// A wheel's frame: axle, turned suspension direction and its cross, and the
// wheel centre lowered by the compression.
void phys_wheel_frame(const phys_ray *ray, phys_frame *frame);

// A wheeled chassis steering its wheel rays.  The points and axes are in the
// chassis body's frame, like the rays' origins: the reference point lies on
// the front axle, the first axis points to the left (the straight axle) and
// the second forward; the rear axle is `length` behind the reference point.
struct phys_chassis
{
    phys_ray **wheels;
    int32_t wheel_count;
    float steer_inputs[2];  // added, then held to [-1, 1]
    float steer_angle;
    float steer_max_angle;
    float steer_max_rate;  // radians per second
    float drive;           // ground speed the wheels aim at
    float length;
    float reference[3];
    float axes[2][3];
};

// Turns the steering angle towards the inputs at most at the largest rate and
// points the steered wheels' axles (ray flag PHYS_RAY_STEERED) at the turning
// centre; each wheel's speed scale follows its distance from that centre and
// its strength scale is that share over the wheels' mean.
constexpr float PHYS_STEER_STRAIGHT = 0.005f;
void phys_wheel_steer(phys_chassis *chassis, float time);

// --- Articulated body groups ------------------------------------------------------------------

constexpr int32_t PHYS_GROUP_CAPACITY = 10;
constexpr float PHYS_GROUP_REST_TIME = 0.25f;
constexpr float PHYS_GROUP_REST_SHARE = 0.8f;

template <class T>
struct phys_group_list
{
    int32_t count;
    T *slots[PHYS_GROUP_CAPACITY];
};

// Up to ten jointed bodies with their joints, actuators and pins, and their
// shared rest state.
struct phys_body_group
{
    phys_group_list<phys_body> bodies;
    phys_group_list<phys_hinge_joint> joints;
    phys_group_list<phys_actuator_constraint> actuators;
    phys_group_list<phys_framed_body> anchors;
    phys_group_list<phys_point_constraint> pins;
    int32_t asleep;
    float rest_time;
    int32_t all_resting;
    int32_t resting_count;
    float mean_motion;
    float contact_share;
    float resting_share;
    float target[3];
    int32_t throws_left;
};

void phys_group_wake(phys_body_group *group);
// Appends count empty slots to the body, joint and actuator lists; false when
// they would hold more than ten.
bool phys_group_add_slots(phys_body_group *group, int32_t count);
phys_body *phys_group_create_body(phys_body_group *group, int32_t index);
int32_t phys_group_body_index(const phys_body_group *group, const phys_body *body);
void phys_group_free_body(phys_body_group *group, int32_t index);
phys_hinge_joint *phys_group_add_joint(phys_body_group *group, int32_t index_a, int32_t index_b);
// index_a -1: the world's fixed body.
phys_actuator_constraint *phys_group_add_actuator(phys_body_group *group, int32_t index_a, int32_t index_b);
void phys_group_free_actuator(phys_body_group *group, int32_t index);
phys_point_constraint *phys_group_pin(phys_body_group *group, const phys_frame *frame, int32_t index,
                                      const float point_on_frame[3], const float point_on_body[3]);
phys_point_constraint *phys_group_pin_at(phys_body_group *group, const phys_frame *frame, int32_t index,
                                         const float world_point[3]);
void phys_group_release_anchors(phys_body_group *group);
void phys_group_snap_joints(phys_body_group *group);
void phys_group_set_max_substep(phys_body_group *group, float value);
void phys_group_update_rest(phys_body_group *group, float step_time);
void phys_group_set_flag_bit0(phys_body_group *group);
void phys_group_clear_flag_bit0(phys_body_group *group);
void phys_group_damp_linear(phys_body_group *group, int32_t index, const float factors[3]);
void phys_group_damp_linear_all(phys_body_group *group, const float factors[3]);
void phys_group_damp_angular(phys_body_group *group, int32_t index, const float factors[3]);
void phys_group_damp_angular_all(phys_body_group *group, const float factors[3]);
void phys_group_add_force(phys_body_group *group, int32_t index, const float force[3]);
void phys_group_apply_impulse(phys_body_group *group, int32_t index, const float point[3], const float impulse[3],
                              float scale);
void phys_group_push_towards(phys_body_group *group, const float velocity[3]);
void phys_group_mass_centre(phys_body_group *group, float centre[3], float momentum[3], float *mass);
void phys_group_set_target(phys_body_group *group, const float point[3]);
void phys_group_stop_throwing(phys_body_group *group);
void phys_group_throw(phys_body_group *group);

// The owner bits of a wheel that a wheel-ray set reads in its ray_flags.
constexpr uint32_t PHYS_RAY_DRIVEN = 0x10;
constexpr uint32_t PHYS_RAY_GROUP_FIRST = 0x20;
constexpr uint32_t PHYS_RAY_GROUP_SECOND = 0x40;

constexpr uint32_t PHYS_RAY_SET_BRAKE_FIRST = 0x1;
constexpr uint32_t PHYS_RAY_SET_BRAKE_SECOND = 0x2;
constexpr uint32_t PHYS_RAY_SET_FORWARDS = 0x4;
constexpr uint32_t PHYS_RAY_SET_BACKWARDS = 0x8;
constexpr uint32_t PHYS_RAY_SET_DEFAULT_BRAKE = 0x10;

// A set of wheel rays driven and braked together by their owner bits.
struct phys_ray_set
{
    phys_ray **rays;
    int32_t count;
    float brake_first;
    float brake_second;
    float drive;
    float drive_data;
    float default_brake;
    uint32_t set_flags;
};

void phys_ray_set_init(phys_ray_set *set, phys_ray **rays, int32_t count, float brake_first, float brake_second,
                       float drive, float drive_data, float default_brake);
void phys_ray_set_apply(phys_ray_set *set);
float phys_ray_set_mean_slope(const phys_ray_set *set);
// === Broadphase, GJK query and contact manifolds =========================================
// The collision side of the library: the broadphase environment (bp_env) with
// its entries, the sweep-and-prune over their boxes, the GJK query between two
// convex shapes, and the contact manifolds the collision pass files under the
// world's body pairs.  Transforms are phys_frame records (rows = local axes in
// the parent frame, then the position).

// A body's pose (axes then position) read as a frame.
static_assert(offsetof(phys_body, position) == offsetof(phys_body, axes) + sizeof(float[3][3]));
inline phys_frame *phys_body_pose(phys_body *body) { return reinterpret_cast<phys_frame *>(body->axes); }

// --- Contact features ------------------------------------------------------------------

struct phys_feature_vertex
{
    float position[3];  // relative to the query point
    float alignment;    // squared cosine of its angle to the plane across the query direction
    float length_sq;
    float x;  // contact-plane coordinates, filled by the projection
    float y;
};

// One side's feature query.  The direction points into the shape: the
// feature sought is the shape's surface facing the other shape.
struct phys_feature_query
{
    float normal[3];  // out: the feature's plane normal
    float point[3];
    float direction[3];
    float radius;
    float tolerance;  // a squared sine
    int32_t first_index;
    phys_arena *arena;
    phys_feature_vertex *vertices;
    int32_t vertex_count;
    phys_feature_vertex **pointers;
    phys_feature_vertex **hull;
    int32_t hull_count;
};

// Takes count vertices for the query from its arena (null when full).
phys_feature_vertex *phys_feature_alloc(phys_feature_query *query, int32_t count);
// Fills one vertex of a shape's feature from its position in the shape's frame.
void phys_feature_set_vertex(const phys_feature_query *query, phys_feature_vertex *vertex, const float position[3]);

// --- Shapes and the game's callbacks ----------------------------------------------------

// A convex shape as the broadphase and narrowphase see it.
class phys_gjk_geom
{
public:
    // The point farthest along a direction, both in the shape's frame.
    virtual void support(const float direction[3], float out[3]) const = 0;
    // A point inside the shape.
    virtual void centre(float out[3]) const = 0;
    // Fills the query's vertices and plane normal with the feature nearest
    // the query point; false when the query's arena is full.
    virtual bool feature(phys_feature_query *query) const = 0;
    virtual float margin() const { return 0.0f; }
    virtual void set_margin(float) {}
    virtual void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const = 0;
    // True on a hit nearer than fraction (local segment).
    virtual bool ray_cast(const float[3], const float[3], float, float *, float[3]) const { return false; }
    virtual ~phys_gjk_geom() = default;

    uint32_t id = 0;  // keys the GJK cache
};

struct bp_entry;
struct bp_geom_inst;
struct bp_sap_box;
struct bp_candidate_pair;

// Called when a moving entry reaches an asleep group or a trigger.
class phys_auto_activate_callback
{
public:
    virtual void activate(bp_geom_inst *entry, void *argument) = 0;
    virtual ~phys_auto_activate_callback() = default;
};

// --- Broadphase entries ------------------------------------------------------------------

constexpr uint32_t BP_ENTRY_GEOM = 0x1;
constexpr uint32_t BP_ENTRY_RAGDOLL = 0x2;
constexpr uint32_t BP_ENTRY_CLUSTERED = 0x10;
constexpr uint32_t BP_ENTRY_COMPOSE = 0x40;  // objects: swept test wanted
constexpr uint32_t BP_ENTRY_AWAKE = 0x80;
constexpr uint32_t BP_ENTRY_MEMBER = 0x100;  // query groups: woken this step
constexpr uint32_t BP_ENTRY_TRIGGER = 0x200;
constexpr uint32_t BP_ENTRY_FIRED = 0x400;
constexpr uint32_t BP_GROUP_ASLEEP = 0x80;  // on groups the terrain query lists
constexpr uint32_t BP_GROUP_WOKEN = 0x100;
constexpr uint32_t BP_BODY_MASK = 7;
constexpr int32_t BP_BODY_MATERIAL = 31;
constexpr float BP_BOUNDS_MARGIN = 0.51f;
constexpr float BP_CLUSTER_SIZE = 170.0f;
constexpr int32_t BP_QUERY_SLOTS = 3;

struct bp_entry
{
    float mins[3];
    float maxs[3];
    uint32_t flags;
    bp_entry *awake_next;  // awake list, or the member chain of a compound
    bp_entry *cluster_next;
    bp_sap_box *sap_box;
    uint32_t mask;
};

struct bp_geom_inst : bp_entry
{
    phys_body *owner;
    const phys_frame *pose;
    phys_frame *world;
    const phys_frame *local;
    phys_gjk_geom *shape;
    uint32_t shape_id;
    int32_t material;
    uint32_t reserved;
    bp_geom_inst *prev;
    bp_geom_inst *next;
};

struct bp_ray_result
{
    float start[3];
    float segment[3];
    float mins[3];
    float maxs[3];
    float normal[3];
    float fraction;
    bp_geom_inst *hit;
};

struct bp_object : bp_entry
{
    bp_geom_inst *members;
    int32_t member_count;
    phys_ray_set *rays;
    bp_ray_result *ray_results;
    bp_object *prev;
    bp_object *next;
};

struct bp_link
{
    bp_geom_inst *first;
    bp_geom_inst *second;
    bp_link *chain;
    bp_link *prev;
    bp_link *next;
};

// What the terrain query lists: world pieces (instance-like) and groups.
struct bp_world_piece : bp_geom_inst
{
    void *callback_argument;
    phys_auto_activate_callback *callback;  // triggers
    bp_world_piece *slot_next[BP_QUERY_SLOTS];
};

struct bp_group : bp_entry
{
    bp_geom_inst *members;  // chained through awake_next
    void *callback_argument;
    phys_auto_activate_callback *callback;  // asleep groups
    bp_group *slot_next[BP_QUERY_SLOTS];
};

struct bp_query_result
{
    bp_world_piece *pieces;
    bp_group *groups;
    void *user[2];
    uint32_t mask;
    int32_t slot;
};

// The game's view of the static world near a cluster of moving entries.
class broad_phase_terrain_query_callback
{
public:
    virtual void query(const float mins[3], const float maxs[3], uint32_t mask, bp_query_result *result) = 0;
    virtual ~broad_phase_terrain_query_callback() = default;
};

// --- GJK cache ------------------------------------------------------------------------------

constexpr uint32_t BP_CACHE_USED = 0x1;
constexpr uint32_t BP_CACHE_SWAPPED = 0x2;
constexpr uint32_t BP_CACHE_AXIS = 0x4;
constexpr uint32_t BP_CACHE_SIMPLEX = 0x8;

// What a pair keeps from one query to the next.
struct bp_gjk_cache_data
{
    float axis[3];         // world space
    float points_a[3][3];  // first shape's frame
    float points_b[3][3];  // second shape's frame
    int32_t count;
    uint32_t key_low;
    uint32_t key_high;
    uint32_t flags;
};

struct bp_gjk_cache : bp_gjk_cache_data
{
    bp_gjk_cache *left;
    bp_gjk_cache *right;
    int32_t balance;
    bp_gjk_cache *prev;
    bp_gjk_cache *next;
};

// --- Sweep-and-prune ------------------------------------------------------------------------

struct bp_sap_endpoint
{
    bp_sap_box *box;
    int32_t is_max;
    float value;
    int32_t rank;
    bp_sap_endpoint *next;
};

struct bp_sap_box
{
    bp_entry *entry;
    bp_sap_endpoint ends[6];  // x min, x max, y min, y max, z min, z max
    bp_sap_box *prev;
    bp_sap_box *next;
};

struct bp_sap_cache : bp_gjk_cache_data
{
    bp_sap_cache *prev;
    bp_sap_cache *next;
};

struct bp_sap_pair
{
    bp_sap_box *first;
    bp_sap_box *second;
    bp_sap_pair *list_next;
    bp_sap_cache *cache;
    bp_sap_pair *prev;
    bp_sap_pair *next;
};

enum bp_sap_list : int32_t
{
    BP_SAP_GEOM_GEOM = 0,
    BP_SAP_GEOM_OBJECT = 1,
    BP_SAP_OBJECT_OBJECT = 2,
};

struct bp_sap
{
    phys_pool boxes;
    bp_sap_endpoint *heads[3];
    bp_sap_endpoint *tails[3];
    phys_pool caches;
    phys_pool pairs;
    int32_t max_pairs;
    int32_t max_boxes;
    bp_sap_pair *lists[3];
    bool missed;  // an overlap went unrecorded at the pair cap
};

// --- The environment ------------------------------------------------------------------------

struct bp_env_params
{
    int32_t max_gjk_cache;
    int32_t max_geoms;
    int32_t max_objects;
    int32_t max_links;
    int32_t max_sap_boxes;
    int32_t max_sap_pairs;
};

constexpr int32_t BP_MATERIAL_IDS = 35;
constexpr int32_t BP_MATERIAL_PAIRS = BP_MATERIAL_IDS * (BP_MATERIAL_IDS + 1) / 2;  // 630

struct bp_material_pair
{
    float friction;
    float bounce;
    uint32_t value;
    uint8_t flag;
};

// The game's contact material: fills friction, bounce, largest bounce speed,
// flags and second entry of a new manifold.
typedef void (*bp_material_callback)(phys_contact_manifold *manifold, const bp_candidate_pair *pair);

struct bp_candidate_pair
{
    bp_candidate_pair *next;
    bp_geom_inst *first;
    bp_geom_inst *second;
    bp_gjk_cache_data *cache;
};

struct bp_pair_lists
{
    bp_candidate_pair *head[3];
    bp_candidate_pair *tail[3];
    int32_t index;
    int32_t count;
};

struct bp_env
{
    phys_pool caches;
    bp_gjk_cache *cache_root;
    int32_t max_caches;
    phys_pool geoms;
    phys_pool objects;
    phys_pool links;
    broad_phase_terrain_query_callback *terrain_query;
    bp_material_callback material_callback;
    bp_entry *awake;
    int32_t awake_count;
    bp_pair_lists *pair_lists;
    phys_arena scratch;
    bp_material_pair materials[BP_MATERIAL_PAIRS];
    uint8_t updating;
    bp_entry *awake_mark;
    int32_t max_geoms;  // the pools share the block: each keeps to its count
    int32_t max_objects;
    int32_t max_links;
};

extern bp_env *bp_env_singleton;
extern bp_sap *bp_sap_singleton;

void bp_env_params_clear(bp_env_params *params);
void bp_env_add_layout(const bp_env_params *params, phys_memory_layout *layout);
// Places both broadphase singletons in the block; false when it is too small.
bool bp_env_create(const bp_env_params *params, phys_memory_block *block);
void bp_env_shutdown();
// Entries come from pools of fixed size: null when one is exhausted.
bp_geom_inst *bp_env_alloc_geom();
bp_object *bp_env_alloc_object();
void bp_env_unlist_awake(bp_entry *entry);
void bp_env_list_awake(bp_entry *entry);
void bp_env_free_geom(bp_geom_inst *geom);
void bp_env_free_geom_chain(bp_geom_inst *first);
void bp_env_free_object(bp_object *object);
bp_link *bp_env_alloc_link();
void bp_env_free_link(bp_link *link);
void bp_env_free_link_chain(bp_link *first);
// The material-pair record of two ids (either order).
inline int32_t bp_material_index(int32_t a, int32_t b) { return a <= b ? a + b * (b + 1) / 2 : b + a * (a + 1) / 2; }
bp_material_pair *bp_env_material_pair(int32_t a, int32_t b);
void bp_env_set_terrain_query(broad_phase_terrain_query_callback *callback);
void bp_env_set_material_callback(bp_material_callback callback);

// Gives a top-level entry its sweep-and-prune box; false when none is left.
bool bp_sap_add_box(bp_entry *entry);
void bp_sap_remove_object(bp_entry *entry);
void bp_sap_update(bp_sap *sap);
int32_t bp_sap_pair_count();

// The collision pass of one substep over the lent scratch.
void bp_env_collide(void *scratch, int32_t size);
// Releases the cache nodes no query used since the last sweep.
void bp_env_purge_gjk_cache();
bp_gjk_cache *bp_env_find_gjk_cache(const bp_geom_inst *first, const bp_geom_inst *second);
bool bp_env_proximity_test(bp_geom_inst *first, bp_geom_inst *second);
int32_t bp_env_gjk_cache_count();

// --- GJK query -------------------------------------------------------------------------------

struct phys_gjk_input
{
    float displacement_a[3];
    float displacement_b[3];
    const phys_gjk_geom *shape_a;
    const phys_gjk_geom *shape_b;
    const phys_frame *transform_a;
    const phys_frame *transform_b;
    bp_gjk_cache_data *cache;
};

constexpr uint32_t PHYS_GJK_EARLY_OUT = 0x1;
constexpr uint32_t PHYS_GJK_PENETRATION = 0x2;
constexpr uint32_t PHYS_GJK_ADVANCED = 0x4;
constexpr uint32_t PHYS_GJK_MOTION = 0x8;
constexpr uint32_t PHYS_GJK_ADVANCED_TWICE = 0x10;
constexpr uint32_t PHYS_GJK_SEEN_POSITIVE = 0x20;
constexpr float PHYS_GJK_TOLERANCE = 1.02f;

enum phys_gjk_result : int32_t
{
    PHYS_GJK_SEPARATED = 0,
    PHYS_GJK_CLOSEST = 1,
    PHYS_GJK_OVERLAP = 2,
    PHYS_GJK_NO_ANSWER = 3,
};

struct phys_gjk_vertex
{
    float w[3];
    float a[3];
    float b[3];        // second shape's point in the first's frame
    float b_local[3];  // in its own frame
};

// All points in the first shape's frame.
struct phys_gjk_state
{
    phys_frame relative;
    float motion[3];
    float time_of_impact;
    float closest_a[3];
    float closest_b[3];
    float normal[3];  // from the second shape towards the first
    float shift[3];
    phys_gjk_vertex simplex[4];
    float v[3];
    float margin_sum;
    int32_t advancements;
    uint32_t flags;
    uint32_t subset;
    uint32_t previous_subset;
    int32_t iterations;
    float reach;
    float threshold_sq;
    float v_sq;
    float lower_bound;
    float dots[4][4];
    float determinants[16][4];
    uint8_t valid[16];
};

bool phys_gjk_query(phys_gjk_state *state, const phys_gjk_input *input, float tolerance, bool penetration,
                    bool relative_motion);
int32_t phys_gjk_run(phys_gjk_state *state, const phys_gjk_input *input);
int32_t phys_gjk_distance(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse);
int32_t phys_gjk_sweep(phys_gjk_state *state, const phys_gjk_input *input, const float direction[3], bool reuse);
void phys_gjk_relative_transform(phys_frame *out, const phys_frame *first, const phys_frame *second);
void phys_gjk_penetration_direction(const phys_gjk_input *input, const phys_gjk_state *state, float out[3]);
// Johnson's sub-algorithm from scratch over the first count points, and
// after adding one slot; the subset found (its validity in state->valid).
uint32_t phys_gjk_johnson_full(phys_gjk_state *state, int32_t count);
uint32_t phys_gjk_johnson_add(phys_gjk_state *state, uint32_t current, int32_t slot);

// --- Broadphase entries and framed bodies -----------------------------------------------------

// An entry flagged so never collides with the entries of framed bodies.
constexpr uint32_t BP_ENTRY_SKIPS_FRAMED = 0x20;
bool bp_env_may_collide(const bp_geom_inst *first, const bp_geom_inst *second);
