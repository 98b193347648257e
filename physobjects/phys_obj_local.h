// What the physics-object sources share: the layer's state, its one memory
// block with the game-side pools over it, and the step.
#pragma once

#include "database/db_records.h"
#include "network/net_records.h"
#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "universal/dvar.h"
#include "vehicles/vehicles.h"

// --- The memory block and the pools ------------------------------------------------------

// The one block every record of the layer and of the physics library is
// carved from.  The library's descriptor of it holds the one cursor, which
// only moves forward, by compare-and-swap.
struct PhysMemoryBlock
{
    phys_memory_block library;
    uint8_t *start;
    uint8_t *end;
};

// The two links every pooled record carries after its payload.
struct PhysPoolLinks
{
    void *next;
    void *previous;
};

// A pool hands out records from its free list and carves a new one from the
// block when that list is empty; released records return to the free list
// and never to the block.  The layout count only sizes the block: the one
// hard limit is the block's end.
struct PhysPool
{
    void *freeHead;
    void *activeHead;
    int32_t activeCount;
    PhysMemoryBlock *block;
    uint32_t payloadSize;  // the record before its links
    uint32_t alignment;
};

enum PhysPoolKind : int32_t
{
    PHYS_POOL_BOX,
    PHYS_POOL_BRUSH,
    PHYS_POOL_PARTITION,
    PHYS_POOL_DOUBLE_SPHERE,
    PHYS_POOL_CYLINDER,
    PHYS_POOL_GEOM_LIST,
    PHYS_POOL_VEHICLE_TUNING,
    PHYS_POOL_VEHICLE_PHYSICS,
    PHYS_POOL_ENTITY_PROXY,
    PHYS_POOL_BODY,
    PHYS_POOL_COUNT
};

// The payload size, alignment and layout count of each pool.
struct PhysPoolLayout
{
    uint32_t payloadSize;
    uint32_t alignment;
    uint32_t count;
};
const PhysPoolLayout &Phys_PoolLayout(PhysPoolKind kind);
// The size a pooled record takes in the block: payload, then the links.
uint32_t Phys_PoolRecordSize(uint32_t payloadSize);

void PhysPool_Init(PhysPool *pool, PhysMemoryBlock *block, uint32_t payloadSize, uint32_t alignment);
// A record (its payload), or null when the free list is empty and the block
// is used up.
void *PhysPool_Alloc(PhysPool *pool);
void PhysPool_Free(PhysPool *pool, void *record);
// Moves the active records to the free list, then drops the lists and the
// block (at process exit).
void PhysPool_Reset(PhysPool *pool);
PhysPool *Phys_GetPool(PhysPoolKind kind);
void Phys_ResetPools();

// Carves bytes from the block (lock-free); null when they do not fit.
void *Phys_CarveBlock(PhysMemoryBlock *block, uint32_t size, uint32_t alignment);
// Temporary records of the library's per-pass scratch (16-aligned); null
// when the scratch is used up.  They are dropped wholesale when the library
// resets its scratch.
void *Phys_ScratchAlloc(int32_t size);

// --- The layer's start-up and step ---------------------------------------------------------

constexpr int32_t PHYS_STEP_SCRATCH_SIZE = 1924608;
constexpr float PHYS_MAX_STEP = 0.1f;
constexpr int32_t PHYS_PROFILE_TIMERS = 35;

struct PhysProfileTimer
{
    int64_t start;
    int64_t total;
    int64_t count;
};

// The dvars of the layer.
struct PhysDvars
{
    DvarRecord *gravity;
    DvarRecord *bulletUpBias;
    DvarRecord *bulletSpinScale;
    DvarRecord *msecStep;
    DvarRecord *drawContacts;
    DvarRecord *drawCollisionWorld;
    DvarRecord *drawCollisionObj;
    DvarRecord *drawAwake;
    DvarRecord *drawDebugInfo;
    DvarRecord *drawNitrousVehicle;
    DvarRecord *terrainCollision;
    DvarRecord *interBodyCollision;
    DvarRecord *entityCollision;
    DvarRecord *vehicleFriction;
    DvarRecord *ragdollSelfCollision;
    DvarRecord *ragdollJointDampScale;
    DvarRecord *frictionScale;
    DvarRecord *dragLinear;
    DvarRecord *dragAngular;
    DvarRecord *userRigidBodies;
    DvarRecord *waterDragLinear;
    DvarRecord *waterDragAngular;
    DvarRecord *maxFloatTime;
    DvarRecord *floatTimeVariance;
    DvarRecord *buoyancyRippleFrequency;
    DvarRecord *buoyancyRippleVariance;
    DvarRecord *buoyancyFastComputation;
    DvarRecord *debugTrace;
    DvarRecord *heavyTankSwitch;
    // The impact dvars.
    DvarRecord *impactIntensityLimit;
    DvarRecord *impactSilenceWindow;
    DvarRecord *impactDistanceCutoff;
    DvarRecord *impactRender;
    DvarRecord *impactFx;
    DvarRecord *reevalFrequency;
    DvarRecord *impactMaxPfxPerFrame;
    DvarRecord *impactMaxSfxPerFrame;
};

struct PhysGameState
{
    int32_t prevStepTime;
    int32_t lastStepTime;
    float lerpFraction;
    bool initDone;
    bool busyStatsReset;
    int64_t framesStepped;
    int64_t frameMicroseconds;
    PhysProfileTimer profileTimers[PHYS_PROFILE_TIMERS];
    PhysMemoryBlock block;
    PhysPool pools[PHYS_POOL_COUNT];
    void *stepScratch;
    // The length asked of the last world step and the length it ran with.
    float lastStepRequested;
    float lastStepTaken;
    int32_t worldSteps;
    PhysDvars dvars;
};
extern PhysGameState physGlob;

void Phys_RegisterDvars();
void Phys_RegisterImpactDvars();
// The counts the world and the broadphase are created with.
phys_world_params Phys_WorldParams();
bp_env_params Phys_BroadphaseParams();
// The layer's pools, then the broadphase's and the world's rows, then the
// step scratch.
void Phys_BuildLayout(phys_memory_layout *layout, const phys_world_params *world, const bp_env_params *broadphase);
// Sizes and takes the block of the layout; a block that cannot be had is a
// fatal error.
void Phys_AllocMemoryBlock(PhysMemoryBlock *block, const phys_memory_layout *layout);
// Takes the step scratch from the block; one that does not fit is a fatal
// error.
void *Phys_TakeStepScratch(PhysMemoryBlock *block);
// Writes the broadphase's surface-pair table.
void Phys_WriteMaterialTable();
void Phys_StepWorld(float seconds);
// The end of every world step: the step scratch is taken back, the GJK
// cache nodes the step did not use are freed, the activation queue empties.
void Phys_EndWorldStep();
void Phys_CollideCallback();
void Phys_ProfileBegin(int32_t id);
void Phys_ProfileEnd(int32_t id);

// --- Collision shapes ----------------------------------------------------------------------
// Plain records over the library's shape interface: pooled ones return to
// their kind's pool, temporary ones live in the per-pass scratch.  They are
// never destroyed through the interface.

enum GjkShapeType : int32_t
{
    GJK_SHAPE_NONE = 0,
    GJK_SHAPE_BOX = 1,
    GJK_SHAPE_BRUSH = 2,
    GJK_SHAPE_PARTITION = 3,
    GJK_SHAPE_DOUBLE_SPHERE = 4,
    GJK_SHAPE_CYLINDER = 5,
    GJK_SHAPE_GEOM_LIST = 6,
};

class gjk_base_t : public phys_gjk_geom
{
public:
    virtual void update_world_bounds(const phys_frame *) {}
    virtual void compute_local_bounds() {}
    virtual int32_t shape_type() const { return GJK_SHAPE_NONE; }

    float worldMins[3] = {};
    float worldMaxs[3] = {};
    float localMins[3] = {};
    float localMaxs[3] = {};
    void *userData = nullptr;
    gjk_base_t *next = nullptr;  // the next child of a geometry list
    uint8_t temporary = 0;
    int32_t surfaceType = 0;
};

class gjk_aabb_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const override;
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_BOX; }
    void Corner(int index, float out[3]) const;

    float boxCentre[3] = {};
    float halfExtents[3] = {};
};

class gjk_brush_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const override;
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_BRUSH; }

    const void *sourceBrush = nullptr;
    int32_t vertexCount = 0;
    const float (*vertices)[3] = nullptr;
};

class gjk_partition_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const override;
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_PARTITION; }

    int32_t indexCount = 0;
    const float (*vertices)[3] = nullptr;
    const uint16_t *indices = nullptr;
    const void *sourcePartition = nullptr;
};

class gjk_double_sphere_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    float margin() const override { return sphereMargin; }
    void set_margin(float value) override { sphereMargin = value; }
    void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const override;
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_DOUBLE_SPHERE; }

    float centres[2][3] = {};
    float extentCentre[3] = {};
    float innerRadius[2] = {};
    float sphereMargin = 0.0f;
    int32_t sphereCount = 1;
};

class gjk_cylinder_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    void world_bounds(const phys_frame *transform, float mins[3], float maxs[3]) const override;
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_CYLINDER; }

    int32_t axis = 0;
    float halfHeight = 0.0f;
    float radius = 0.0f;
    phys_frame placement = {};
};

class gjk_geom_list_t : public gjk_base_t
{
public:
    void support(const float direction[3], float out[3]) const override;
    void centre(float out[3]) const override;
    bool feature(phys_feature_query *query) const override;
    void world_bounds(const phys_frame *, float[3], float[3]) const override {}
    void update_world_bounds(const phys_frame *transform) override;
    void compute_local_bounds() override;
    int32_t shape_type() const override { return GJK_SHAPE_GEOM_LIST; }

    gjk_base_t *firstChild = nullptr;
};

// Each constructor takes last the owner's word, the surface type and whether
// the shape is temporary; null when its pool or the scratch has no room.
gjk_aabb_t *Phys_CreateBoxGeom(const float centre[3], const float halfExtents[3], void *userData, int32_t surfaceType,
                               bool temporary);
gjk_aabb_t *Phys_CreateBoxGeomFromBounds(const float mins[3], const float maxs[3], void *userData, int32_t surfaceType,
                                         bool temporary);
gjk_brush_t *Phys_CreateBrushGeom(const float (*vertices)[3], int32_t vertexCount, void *userData, int32_t surfaceType,
                                  bool temporary);
// A brush shape over a world brush's vertices; sourceBrush is the brush.
struct ClipBrush;
gjk_brush_t *Phys_CreateBrushGeomFromBrush(const ClipBrush *source, void *userData, int32_t surfaceType,
                                           bool temporary);
gjk_partition_t *Phys_CreatePartitionGeom(const float (*vertices)[3], const uint16_t *indices, int32_t indexCount,
                                          void *userData, int32_t surfaceType, bool temporary);
gjk_double_sphere_t *Phys_CreateDoubleSphereGeom(const float a[3], const float b[3], float radiusA, float radiusB,
                                                 void *userData, int32_t surfaceType, bool temporary);
gjk_double_sphere_t *Phys_CreateSphereGeom(const float centre[3], float radius, void *userData, int32_t surfaceType,
                                           bool temporary);
gjk_double_sphere_t *Phys_CreateCapsuleGeom(const float a[3], const float b[3], float radius, void *userData,
                                            int32_t surfaceType, bool temporary);
gjk_double_sphere_t *Phys_CreateAxisCapsuleGeom(const float middle[3], float radius, float halfLength, int32_t axis,
                                                void *userData, int32_t surfaceType, bool temporary);
gjk_cylinder_t *Phys_CreateCylinderGeom(int32_t axis, float halfHeight, float radius, const phys_frame *placement,
                                        void *userData, int32_t surfaceType, bool temporary);
gjk_cylinder_t *Phys_CreateCylinderGeomFromAxes(const float rotation[3][3], const float position[3], float radius,
                                                float halfHeight, void *userData, int32_t surfaceType, bool temporary);
gjk_geom_list_t *Phys_CreateGeomList(void *userData, int32_t surfaceType, bool temporary);
// Links the shape in front of the list's children (a null shape is left
// out); the previous first child.
gjk_base_t *Phys_GeomListAdd(gjk_geom_list_t *list, gjk_base_t *shape);
int32_t Phys_GeomListCount(const gjk_geom_list_t *list);
// Returns a pooled shape (a list with its children) to its pool; null and
// temporary shapes are left alone.
void Phys_ReleaseGeom(gjk_base_t *shape);
void Phys_ReleaseGeomList(gjk_geom_list_t *list);

// --- The static world around a body ------------------------------------------------------

constexpr int32_t PHYS_STATIC_VISITOR_CAPACITY = 512;

// Collects the static world in a box: the distinct brushes and the triangle
// groups (AABB-tree leaves) in visiting order, at most 512 of each; further
// pieces are dropped.  Its box query keeps the lists while new boxes stay
// strictly inside the grown box of the last query, with the same mask.
class static_colgeom_visitor_t : public colgeom_visitor_t
{
public:
    void reset() override;
    void visit_triangle_group(const void *group) override;
    void visit_brush(const void *brush) override;
    void query_box(const float mins[3], const float maxs[3], int32_t contentMask, const float extents[3]) override;

    float boxMins[3] = {1e38f, 1e38f, 1e38f};
    float boxMaxs[3] = {-1e38f, -1e38f, -1e38f};
    int32_t contentMask = 0;
    int32_t groupCount = 0;
    const void *groups[PHYS_STATIC_VISITOR_CAPACITY];
    int32_t brushCount = 0;
    const void *brushes[PHYS_STATIC_VISITOR_CAPACITY];
};

// --- Text files of a magic word and an info string ----------------------------------------

constexpr int32_t PHYS_TEXT_FILE_PATH_MAX = 128;

// The limits and messages of one kind of text file: the path of a name, the
// magic word the file starts with, and the info string after it.
struct PhysTextFileKind
{
    const char *pathFormat;
    int32_t pathLimit;
    const char *magic;
    int32_t textLimit;
    const char *notFound;
    const char *wrongMagic;
    const char *tooBig;
    const char *notValid;
};
// Reads the info string after the file's magic into text (of the kind's
// text limit); false, with the kind's message, when the file cannot be used.
bool Phys_ReadTextFile(const char *name, const PhysTextFileKind &kind, char *text);

// --- Presets, constraint sets, joints and model geometry ---------------------------------

struct PhysConstraints;
struct XModel;
struct DynEntDef;

// Constraint types of constraint files and zones (8, the rope, is the zone
// records' PHYS_CONSTRAINT_ROPE).
constexpr int32_t PHYS_CONSTRAINT_NONE = 0;
constexpr int32_t PHYS_CONSTRAINT_POINT = 1;
constexpr int32_t PHYS_CONSTRAINT_DISTANCE = 2;
constexpr int32_t PHYS_CONSTRAINT_HINGE = 3;
constexpr int32_t PHYS_CONSTRAINT_JOINT = 4;
constexpr int32_t PHYS_CONSTRAINT_ACTUATOR = 5;
constexpr int32_t PHYS_CONSTRAINT_FAKE_SHAKE = 6;
constexpr int32_t PHYS_CONSTRAINT_LAUNCH = 7;
// The attachment kind files give both ends of every constraint.
constexpr int32_t PHYS_CONSTRAINT_FILE_ATTACHMENT = 3;

constexpr float PHYS_PRESET_MAX_MASS = 2000.0f;
constexpr float PHYS_SURFACE_PRESET_MAX_MASS = 1000.0f;
constexpr float PHYS_INFINITE_FRICTION = 1.0e10f;
constexpr int32_t PHYS_SURFACE_FOLIAGE = 8;
constexpr int32_t PHYS_SURFACE_METAL = 13;

// The file loaders behind the find-or-load operations (null, with the
// file's message on the "physics" channel, when the file cannot be used).
PhysPreset *PhysPreset_LoadFile(const char *name, PhysAlloc alloc);
PhysConstraints *PhysConstraints_LoadFile(const char *name, PhysAlloc alloc);
// Stores a type name of a constraint file in constraint record index; 1 to
// go on.  "none" stores nothing; unknown names and field types other than
// the type field's are drop errors.
int PhysConstraints_ParseType(PhysConstraints *record, int index, const char *text, int typeCode);
// The surface type (0..31) of surface flags.
int32_t Phys_SurfaceTypeOfFlags(int32_t surfaceFlags);

// A body record of the body layer as the constraint sets use it: its
// simulation body, the owner's frame relative to that body, its release
// from a world list, and an impulse at a world point.
struct PhysBody;
phys_body *PhysBody_SimBody(PhysBody *body);
const phys_frame *PhysBody_LocalFrame(const PhysBody *body);
void PhysBody_Release(int32_t worldList, PhysBody *body);
void PhysBody_ApplyImpulse(PhysBody *body, const float point[3], const float impulse[3]);

constexpr int32_t PHYS_WORLD_LIST_MAIN = 0;
constexpr int32_t PHYS_WORLD_LIST_SET_BODIES = 1;
constexpr int32_t PHYS_CONSTRAINT_SET_COUNT = 64;  // set 0 is "no set"
constexpr int32_t PHYS_CONSTRAINT_SET_BODIES = 58;
constexpr int32_t PHYS_CONSTRAINT_SET_STATES = 16;

struct PhysConstraintSetBody
{
    int32_t word;
    uint32_t name;  // script string
    PhysBody *body;
};

struct PhysConstraintState
{
    int32_t type;     // the constraint's type while it is active
    int32_t elapsed;  // milliseconds since activation
    void *engineConstraint;
};

struct PhysConstraintSet
{
    int32_t inUse;
    int32_t unused[5];
    const PhysConstraints *constraints;
    int32_t bodyCount;
    PhysConstraintSetBody bodies[PHYS_CONSTRAINT_SET_BODIES];
    PhysConstraintState states[PHYS_CONSTRAINT_SET_STATES];
    PhysBody *mainBody;
};

// The record of a set number, null for 0 and numbers out of range.
PhysConstraintSet *PhysConstraintSet_Get(int32_t set);

// Hinge joints between two simulation bodies; anchor and axes in world
// space, limits in radians.  Null (with a warning) when the pool is empty.
phys_hinge_joint *Phys_CreateHingeJoint(phys_body *a, phys_body *b, const float anchor[3], const float axis[3],
                                        float damping, float limit0, float limit1);
phys_hinge_joint *Phys_CreateLimitedHingeJoint(phys_body *a, phys_body *b, const float anchor[3], int32_t axisCount,
                                               const float axes[3][3], const float *lower, const float *upper);
void Phys_SetJointDampingOfPair(phys_hinge_joint *joint, float first, float second);
void Phys_SetJointDamping(phys_hinge_joint *joint, float damping);

// The geometry of a dynamic entity of the definition: its model's physics
// collision map, else its physics brush model, else a box of its local
// bounds.  The owner word is the dynamic entity's record.
gjk_base_t *Phys_BuildDynEntGeometry(const DynEntDef *def, void *owner, const float mins[3], const float maxs[3],
                                     bool temporary);

// The geometry of a client-side entity (a brush model when its solid word
// marks one, else model 0 of its client-side instance), and the pieces it
// would have.  The owner word is the entity's record.
struct EntityNetState;
gjk_base_t *Phys_BuildClientEntityGeometry(int localClient, const EntityNetState *entity, bool temporary);
int32_t Phys_CountClientEntityPieces(int localClient, const EntityNetState *entity);

// --- Physics bodies ------------------------------------------------------------------------

constexpr int32_t PHYS_WORLD_LISTS = 3;
constexpr int32_t PHYS_CHARACTER_SLOTS = 16;
constexpr float PHYS_LOST_HEIGHT = -10000.0f;

struct PhysVehicle;

// The game's companion of one engine body.
struct PhysBody
{
    phys_body *body;
    PhysVehicle *vehicle;  // the owning vehicle's physics record, set by the vehicle
    gjk_base_t *geometry;
    PhysBody *nextInList;
    phys_frame localFrame;         // centre-of-mass frame to the owner's frame
    phys_frame geometryTransform;  // world placement of the geometry
    bp_entry *broadphaseHandle;
    float lastPosition[3];  // the owner's pose at the start of the last step
    float lastAxis[3][3];
    int32_t presetKind;
    float friction;
    float bounce;
    int32_t id;  // -1: not shared
    int32_t refCount;
    int32_t floatCounter;
    int32_t buoyancy;
    int32_t floatStartTime;
    int32_t nextRippleTime;
    float silenceTime;
    float reevalTime;
    int32_t impactFlags;
    float mass;  // already x 0.001
    PhysBody *prevActive;
    PhysBody *nextActive;
};

// The creation record of a body, also its 104-byte saved form.
struct PhysBodyParams
{
    float position[3];
    float axes[3][3];
    float velocity[3];
    float angularVelocity[3];
    float mass;
    float friction;
    float bounce;
    int32_t creationTime;
    int32_t presetKind;
    int32_t id;
    int32_t buoyancy;
    int32_t floatCounter;
};
static_assert(sizeof(PhysBodyParams) == 104);

struct PhysWorldList
{
    PhysBody *head;
    PhysBody *tail;
    int32_t count;
};

// Under CRITSECT_PHYSICS: the records in use, newest first, the three world
// lists and the character slots.
struct PhysBodyLists
{
    PhysBody *activeHead;
    int32_t activeCount;
    PhysWorldList worlds[PHYS_WORLD_LISTS];
    PhysBody *characterSlots[PHYS_CHARACTER_SLOTS];
};
extern PhysBodyLists physBodies;

PhysBody *Phys_AcquireBody(int world, const PhysBodyParams *params, gjk_base_t *geometry);
PhysBody *Phys_CreateCharacterBody(const float position[3], int id);
void Phys_GetBodyTransformNow(PhysBody *body, float position[3], float axes[3][3]);
int32_t Phys_GetBodyCachedTransform(PhysBody *body, float position[3], float axes[3][3]);
void Phys_GetBodyParams(PhysBody *body, PhysBodyParams *out);
void Phys_GetBodyPosition(PhysBody *body, float position[3]);
void Phys_SetBodyAngularVelocity(PhysBody *body, const float velocity[3]);
void Phys_ApplyImpulse(PhysBody *body, const float point[3], const float impulse[3]);
void Phys_AddAngularImpulse(PhysBody *body, const float impulse[3]);
void Phys_SetBodyPose(PhysBody *body, const float position[3], const float quat[4]);
void Phys_SetBodyPosition(PhysBody *body, const float position[3]);
void Phys_SetBodyPositionRaised(PhysBody *body, const float position[3]);
void Phys_SetFramedBodyPosition(PhysBody *body, const float position[3]);
bool Phys_BodyIsDisabled(PhysBody *body);
// False (nothing registered) when the broadphase has no entry left for a piece.
bool Phys_RegisterBodyInBroadphase(PhysBody *body);
void Phys_UnregisterBodyFromBroadphase(PhysBody *body);
// The per-step update of every active body, from the world step.
void Phys_UpdateBody(PhysBody *body, float seconds);
void Phys_UpdateActiveBodies(float seconds);
// The record of an engine body, or null (the fixed body, a body of no record).
PhysBody *Phys_BodyOfEngineBody(const phys_body *body);
// out = a then b: a point is placed by a first.  out may be a.
void Phys_MultiplyTransforms(const phys_frame *a, const phys_frame *b, phys_frame *out);
// Rotations with rows padded to four floats; out may be either input.
void Phys_MultiplyRotations(const float a[3][4], const float b[3][4], float out[3][4]);
void Phys_InvertTransform(const phys_frame *in, phys_frame *out);
// The identity transform (rows (1,0,0), (0,1,0), (0,0,1), offset 0).
extern const phys_frame physIdentityFrame;
void PhysBody_UpdateGeometryTransform(PhysBody *body);
// A new id for a body's shape (below 0x40000000; the world's pieces use the
// ids above).
uint32_t Phys_NewShapeId();

// --- The broad-phase terrain query ---------------------------------------------------------

// The query flags: the querying object's collision-group mask.
constexpr uint32_t PHYS_QUERY_STATIC_WORLD = 0x1;
constexpr uint32_t PHYS_QUERY_CLIENT_ENTITIES = 0x2;
constexpr uint32_t PHYS_QUERY_DYNENTS = 0x4;
constexpr uint32_t PHYS_QUERY_WIDE = 0x8;

// Fills the result with what lies in the box (the engine's terrain-query
// callback runs it): lists of temporary pieces of the pass's scratch; a
// piece the scratch cannot hold is left out.  The result's first user word
// counts the pieces, the second the groups.
void Phys_TerrainQuery(const float mins[3], const float maxs[3], uint32_t flags, bp_query_result *result);
int32_t Phys_TerrainQueryInstanceCount(const bp_query_result *result);
int32_t Phys_TerrainQueryGroupCount(const bp_query_result *result);
void Phys_InstallTerrainQuery();
// Empties the destructible activation queue (at the end of every step).
void Phys_ResetActivationQueue();
int32_t Phys_ActivationQueueCount();
phys_auto_activate_callback *Phys_DynEntActivation();
phys_auto_activate_callback *Phys_DestructibleActivation();
// The instance's swept box: its world placement (composed when flagged),
// the shape's bounds there, widened by its body's step and 0.51.
void Phys_UpdateInstanceBounds(bp_geom_inst *instance);
// The resting dynamic entities of a kind (0 models, 1 brush models) whose
// server-tree links touch the box, at most capacity; their count.
int32_t DynEnt_QueryTreeBox(int32_t kind, const float *mins, const float *maxs, const void **list, int32_t capacity);
// Adds a listed resting dynamic entity's pieces to a query's result.
void Phys_QueryAddDynEnt(int32_t kind, const void *dynEnt, uint32_t flags, bp_query_result *result);

// --- Buoyancy, wheel probes, contact materials, impact sounds, entity proxies ---------------

constexpr int32_t PHYS_FLOAT_COUNTER_MAX = 10;
constexpr float PHYS_CONTACT_IMPULSE_LIMIT = 3400.0f;
constexpr uint32_t PHYS_CONTACT_FLAGS = 0x20;
constexpr uint32_t PHYS_CONTACT_FLAGS_VEHICLE = 0x21;
constexpr uint32_t PHYS_ENGINE_NO_PROBES = 0x20;  // engine body flag: no wheel probes
constexpr int32_t PHYS_WHEEL_MASK = 0x211;
constexpr int32_t CONTENTS_WATER = 0x20;

struct PhysClientEntity;
// Adds a client-side entity's pieces to a query's result: one instance, or
// a group of one member per piece, carried by the given body and placed by
// the given world placement; group word 2.  A destructible entity met by a
// wide query becomes a trigger of the destructible activation.
void Phys_QueryAddClientEntity(phys_body *body, const PhysClientEntity *entity, const phys_frame *relative,
                               const phys_frame *world, const phys_frame *bodyTransform, bp_query_result *result,
                               uint32_t flags);

// Buoyancy: the per-step float of ordinary, vehicle and framed bodies.
void Phys_UpdateBodyBuoyancy(phys_body *body, float dt, PhysBody *record);
bool Phys_ApplyBuoyancy(phys_body *body, float dt, gjk_base_t *shape, PhysBody *record);
bool Phys_ApplyVolumeBuoyancy(phys_body *body, float dt, gjk_base_t *shape, PhysBody *record);
void Phys_ApplyVehicleBuoyancy(phys_body *body, float dt, const float boxMins[3], const float boxMaxs[3]);
void Phys_UpdateKinematicFloat(phys_body *body);
bool PhysBody_IsFloating(const PhysBody *record);
int32_t PhysBody_GetFloatStartTime(const PhysBody *record);
void PhysBody_SetFloatStartTime(PhysBody *record, int32_t time);
bool PhysBody_FloatTimeExpired(const PhysBody *record);
void PhysBody_ResetFloatState(PhysBody *record);
void PhysBody_SetGravityScale(PhysBody *record, float scale);
void PhysBody_SetBuoyancyScale(PhysBody *record, float scale);
// The sample counts along one axis of a box of that size for a cell size;
// 0 means no samples.
int32_t Phys_BuoyancySampleCount(float size, float cell);

// Wheel probes and contact materials.
void Phys_RunBodyProbes();
void Phys_ProbeVehicleWheels(PhysBody *record);
void Phys_ContactMaterial(phys_contact_manifold *manifold, const bp_candidate_pair *pair);
void Phys_DrawContactHook(const phys_contact_manifold *manifold);

// Impact sounds: the table of aliases for every pair of impact materials.
constexpr int32_t PHYS_IMPACT_MATERIALS = 8;
constexpr int32_t PHYS_IMPACT_PAIRS = PHYS_IMPACT_MATERIALS * (PHYS_IMPACT_MATERIALS + 1) / 2;
struct SoundAliasList;
void Phys_BuildImpactSoundTable();
// The alias of the pair of impact materials (either order), or null.
const SoundAliasList *Phys_ImpactSound(int32_t a, int32_t b);
void Phys_TickImpactReeval(PhysBody *record);
void Phys_ImpactHook();

// Entity collision proxies: framed bodies that follow client-side entities.
// The client-side entity as the proxies and the terrain query read it: its
// network state (number first: the destructible activation queues it), its
// second type, model and model kind, its pose, and whether it is
// destructible.  The server never lists one.
struct PhysClientEntity
{
    EntityNetState state;
    int32_t eType2;
    uint32_t model;  // 0xFFFFFF: none
    int32_t modelKind;
    int32_t destructible;
    float origin[3];
    float angles[3];  // degrees
};
struct PhysEntityProxy
{
    phys_framed_body *body;
    const PhysClientEntity *entity;
    int32_t framesLeft;
    PhysEntityProxy *nextProxy;
};
void Phys_UpdateEntityProxies();
void Phys_TouchEntityProxy(const PhysClientEntity *entity, bp_query_result *result, uint32_t flags);
void Phys_RemoveEntityProxy(const PhysClientEntity *entity);
PhysEntityProxy *Phys_EntityProxyList();
struct DynEntDef;
int32_t Phys_CountDynEntPieces(const DynEntDef *dynEnt);
struct XModel;
const PhysCollisionShapeList *Phys_GetModelCollisionMap(const XModel *model);

// --- Dynamic entities ----------------------------------------------------------------------
// The map's dynamic entities live in the clip map's dynamic-entity section:
// kind 0 model entities, kind 1 brush entities.  Lists 0 and 1 are the
// client views of the kinds, lists 2 and 3 their server views.

struct DynEntityClientState
{
    int32_t body;    // PhysObjHandle; 0 none
    uint16_t flags;  // 0x1 moved, 0x4 linked into a client tree
    uint8_t pad[10];
};
static_assert(sizeof(DynEntityClientState) == 16);

struct DynEntityServerState
{
    uint16_t flags;  // 0x1 active, 0x2 linked into a server tree
    uint8_t pad[2];
    int32_t health;
};
static_assert(sizeof(DynEntityServerState) == 8);

struct DynEntityColl
{
    uint16_t node;  // 0: not linked
    uint16_t next;  // index + 1 of the next entity of the node, 0 end
    float linkMins[3];
    float linkMaxs[3];
    int32_t contents;
};
static_assert(sizeof(DynEntityColl) == 32);

struct DynEntityType
{
    const char *name;
    uint8_t sortKey;
    uint8_t clipsAllBoxTraces;
    uint8_t usesPhysPreset;
    uint8_t spareFlag;
};

struct DynEntityTreeNode
{
    float dist;
    uint16_t axis;
    uint16_t parent;  // a free node: the next free node
    uint16_t child[2];
    int32_t contents;
    uint16_t firstEntity;
    uint8_t pad[2];
};

constexpr int DYNENT_TREE_NODES = 1024;
struct DynEntityTree
{
    float mins[3];
    float maxs[3];
    uint16_t freeHead;
    DynEntityTreeNode nodes[DYNENT_TREE_NODES];
};

constexpr int DYNENT_MAX_ENTITIES = 4095;
constexpr int DYNENT_SPARE_MODELS = 256;
constexpr uint8_t DYNENT_NO_CONSTRAINT = 255;
constexpr uint16_t DYNENT_SERVER_ACTIVE = 0x1;
constexpr uint16_t DYNENT_SERVER_LINKED = 0x2;
constexpr uint16_t DYNENT_CLIENT_MOVED = 0x1;
constexpr uint16_t DYNENT_CLIENT_LINKED = 0x4;
constexpr int TRACE_HIT_MODEL_DYNENT = 2;
constexpr int TRACE_HIT_BRUSH_DYNENT = 3;

const DynEntityType *DynEnt_GetTypeRow(int type);
int DynEnt_GetCount(int list);
DynEntDef *DynEnt_GetDef(int index, int kind);
DynEntityPose *DynEnt_GetPose(int index, int kind);
DynEntityClientState *DynEnt_GetClientState(int index, int kind);
DynEntityServerState *DynEnt_GetServerState(int index, int kind);
DynEntityColl *DynEnt_GetColl(int list, int index);
uint16_t DynEnt_MakeId(int index, int kind);
void DynEnt_SplitId(uint16_t id, int *index, int *kind);
void DynEnt_GetLocalBounds(const DynEntDef *def, float mins[3], float maxs[3]);

void DynEnt_ClearTree(int list);
void DynEnt_LinkEntity(int list, int index, const float mins[3], const float maxs[3]);
void DynEnt_UnlinkEntity(int list, int index);
const DynEntityTreeNode *DynEnt_GetTreeNode(int list, int node);
float DynEnt_BoxDistanceSq(const DynEntityColl *coll, const float point[3]);

// The game state's element codings: a quaternion in four bytes (read back
// normalised) and three floats as their 32-bit patterns.
void DynEnt_WriteQuatBytes(MsgBuffer *msg, const float quat[4]);
void DynEnt_ReadQuatBytes(MsgBuffer *msg, float quat[4]);
void DynEnt_WriteVec3Bits(MsgBuffer *msg, const float v[3]);
void DynEnt_ReadVec3Bits(MsgBuffer *msg, float v[3]);
void DynEnt_ReadGameState(MsgBuffer *msg);
int DynEnt_IndexOfDef(const DynEntDef *def, int kind);
void DynEnt_TraceBrush(const DynEntDef *def, const DynEntityPose *pose, const LineClip *clip, TraceResult *result);
void DynEnt_TraceModel(const DynEntDef *def, const DynEntityPose *pose, const LineClip *clip, TraceResult *result);
DynEntityClientState *DynEnt_GetClientStateById(uint16_t id);
DynEntDef *DynEnt_GetDefById(uint16_t id);
int DynEnt_GetContents(const DynEntDef *def);
DynEntityPose *DynEnt_GetPoseList();
bool DynEnt_IsValidIndex(int index, int list);
int DynEnt_GetClientModelCount();
bool DynEnt_IsIdInRange(uint16_t id);
float DynEnt_BoxDistanceSq2D(const DynEntityColl *coll, const float point[3]);
void DynEnt_SphereBox(const float centre[3], float radius, float mins[3], float maxs[3]);
void DynEnt_TraceBrushBox(const DynEntDef *def, const DynEntityPose *pose, const BoxClip *clip, TraceResult *result);

// A world point in a simulation body's centre-of-mass frame, as the engine's
// constraints take their anchors (the world's fixed body: the point itself).
void Phys_WorldPointToBody(const phys_body *body, const float p[3], float out[3]);
// The map constraints (the collision map's constraint records, one per
// constraint entity): the values a map constraint keeps that the constraint
// record has no named field for, in its unused words.
constexpr int MAP_CONSTRAINT_POINT = 1;
constexpr int MAP_CONSTRAINT_HINGE = 3;
constexpr int MAP_CONSTRAINT_ROPE = PHYS_CONSTRAINT_ROPE;
constexpr int MAP_ATTACH_WORLD = 0;
constexpr int MAP_ATTACH_DYNENT = 1;
constexpr int MAP_ATTACH_SCRIPT_MODEL = PHYS_ATTACH_ENTITY;  // an entity named by its targetname
struct MapConstraintExtra
{
    float pos2[3];  // the second end: in the world, or in the frame of the entity it is attached to
    float angles[3];
    float length;
    float lengthScale;
    float forceScale;
    uint32_t flags;  // 0x1: a rope whose spawnflags have bit 1
};
static_assert(sizeof(MapConstraintExtra) == sizeof(PhysConstraint::unused0));
inline MapConstraintExtra *MapConstraint_Extra(PhysConstraint *constraint)
{
    return reinterpret_cast<MapConstraintExtra *>(constraint->unused0);
}

// --- Collision-map files, brush windings, ropes, ragdolls --------------------------------

// A corner of a collision-map brush: where three of its planes meet.
struct CollMapVertex
{
    float xyz[3];
    int32_t planes[3];  // ascending plane indices
};

constexpr int32_t COLLMAP_MAX_EDGES = 12;
constexpr int32_t COLLMAP_MAX_FACE_POINTS = 1024;

// The sides around one face: count, then the plane across each edge.
struct CollMapEdgeList
{
    int32_t count;
    int32_t planes[COLLMAP_MAX_EDGES];
};

// The neighbouring planes of one face, clockwise seen from outside; null when
// the face has no usable polygon (path only names the file in messages).
CollMapEdgeList *CollMap_BuildBrushWindings(const char *path, const float facePlane[4], int32_t faceIndex,
                                            const CollMapVertex *verts, int32_t vertCount, CollMapEdgeList *out,
                                            int32_t capacity);
// Drops face points one of whose planes no other point carries; new count.
int32_t CollMap_PruneFacePoints(const CollMapVertex **points, int32_t count);
bool CollMap_IsConvexPolygon(const float (*points)[3], int32_t count);

constexpr int32_t WINDING_MAX_POINTS = 512;
struct BrushFaceWinding
{
    int32_t count;
    float points[WINDING_MAX_POINTS][3];
};
struct BrushPlaneSet
{
    int32_t count;
    float planes[WINDING_MAX_POINTS][4];
};
void Winding_BaseForPlane(const float plane[4], BrushFaceWinding *out);
void Winding_ClipByPlane(BrushFaceWinding *winding, const float plane[4]);
void Winding_FromBrushFace(const BrushPlaneSet *planes, int32_t face, BrushFaceWinding *out);

// The collision-map reader's steps.
constexpr int32_t COLLMAP_MAX_PLANES = 32;
constexpr int32_t COLLMAP_MAX_POINTS = 1024;
bool SkipEpair(const char *key, const char **cursor);
bool CollMap_ValidateBrushPlanes(float (*planes)[4], int32_t *planeCount, const char *path, int32_t brushIndex);
int32_t CollMap_BrushVertices(const float (*planes)[4], int32_t planeCount, CollMapVertex *out, int32_t capacity);
void CollMap_SnapPlane(float plane[4]);
bool CollMap_PlanesEqual(const float a[4], const float b[4]);
PhysCollisionShapeList *ParsePhysicsCollMap(const char **cursor, const char *path, int32_t pieceCount, PhysAlloc alloc);

// --- Ragdolls ------------------------------------------------------------------------

constexpr int32_t RAGDOLL_MAX_BONES = 14;
constexpr int32_t RAGDOLL_MAX_PINS = 9;
constexpr int32_t RAGDOLL_MAX_JOINTS = 28;
constexpr int32_t RAGDOLL_MAX_LIMITS = 3;
constexpr int32_t RAGDOLL_MAX_SELF_PAIRS = 33;
constexpr int32_t RAGDOLL_DEF_COUNT = 2;
constexpr int32_t RAGDOLL_MAX_BODIES = 32;

struct RagdollBoneDef
{
    char name[20];
    char endName[20];
    uint32_t nameId;
    uint32_t endNameId;
    float radius;
    bool flip;
    float extra;
    float mass;
    float friction;
    float buoyancy;
    int32_t parent;
    int32_t geomType;  // 0 none, 1 box, 2 brushmodel, 3 brush, 4 cyl, 5 cap
};

struct RagdollPinDef
{
    char name[20];
    uint32_t nameId;
    int32_t boneIndex;
    int32_t time;  // base-lerp time in ms; 0 for a pinned bone
};

struct RagdollJointDef
{
    uint8_t bone;
    int32_t type;  // 0 none, 1 hinge, 2 swivel
    int32_t limitCount;
    float axes[RAGDOLL_MAX_LIMITS][3];
    float minAngles[RAGDOLL_MAX_LIMITS];
    float maxAngles[RAGDOLL_MAX_LIMITS];
    float frictions[RAGDOLL_MAX_LIMITS];
};

struct RagdollSelfPair
{
    uint8_t boneA;
    uint8_t boneB;
};

struct RagdollDef
{
    bool bound;
    int32_t boneCount;
    RagdollBoneDef bones[RAGDOLL_MAX_BONES];
    int32_t pinCount;
    RagdollPinDef pins[RAGDOLL_MAX_PINS];
    int32_t jointCount;
    RagdollJointDef joints[RAGDOLL_MAX_JOINTS];
    int32_t selfPairCount;
    RagdollSelfPair selfPairs[RAGDOLL_MAX_SELF_PAIRS];
};

// The two definitions, built by the ragdoll console commands.
RagdollDef *Ragdoll_Definition(int32_t index);
bool Ragdoll_BindDefinition(int32_t index);
bool Ragdoll_ValidateBone(const RagdollDef *def, const RagdollBoneDef *bone);
void Ragdoll_RegisterDvars();
void Ragdoll_RegisterCommands();

struct RagdollDvars
{
    DvarRecord *enable;
    DvarRecord *debug;
    DvarRecord *fps;
    DvarRecord *maxLife;
    DvarRecord *maxSimulating;
    DvarRecord *explodeForce;
    DvarRecord *explodeUpbias;
    DvarRecord *bulletForce;
    DvarRecord *bulletUpbias;
    DvarRecord *baselerpTime;
    DvarRecord *jointlerpTime;
    DvarRecord *rotvelScale;
    DvarRecord *jitterScale;
    DvarRecord *selfCollisionScale;
    DvarRecord *dumpAnims;
};
extern RagdollDvars ragdoll_dvars;

// Quaternions (x, y, z, w) and the bone transform of a skeleton.
struct RagdollBoneTransform
{
    float quat[4];
    float trans[3];
    float scale;
};
static_assert(sizeof(RagdollBoneTransform) == 32);
void Ragdoll_BoneTransformToMatrix(const RagdollBoneTransform *bone, float out[4][3]);
void Ragdoll_QuatMultiply(const float a[4], const float b[4], float out[4]);
void Ragdoll_QuatConjugate(const float q[4], float out[4]);
void Ragdoll_QuatConjugateMultiply(const float a[4], const float b[4], float out[4]);
void Ragdoll_QuatMultiplyConjugate(const float a[4], const float b[4], float out[4]);
void Ragdoll_QuatSandwich(const float a[4], const float b[4], float out[4]);
void Ragdoll_QuatRotate(const float a[4], const float b[4], float out[4]);
bool Ragdoll_QuatNearlyEqual(const float a[4], const float b[4]);
void Ragdoll_QuatFromRotationVector(const float v[3], float out[4]);
void Ragdoll_QuatToRotationVector(const float q[4], float out[3]);
void Ragdoll_QuatLerp(const float a[4], const float b[4], float f, float out[4]);
void Ragdoll_QuatNormalize(float q[4]);
void Ragdoll_QuatFromMatrix(const float m[3][3], float out[4]);
void Ragdoll_QuatInverse(const float q[4], float out[4]);
void Ragdoll_RotateVectorInverse(const float u[3], const float q[4], float out[3]);
float Ragdoll_QuatTwistAngles(const float q[4], float swing[4], float angles[3]);

// The ragdoll bodies: a pool of 32, named by handle (index + 1).
constexpr int32_t RAGDOLL_POSE_ENTRIES = RAGDOLL_MAX_BONES + RAGDOLL_MAX_PINS;

struct RagdollBoneState
{
    int32_t parent;        // -1: the root
    uint8_t skelIndex;     // skeleton bone of the definition's name
    uint8_t skelEndIndex;  // of its end name; 0 without one, 255 when the lookup failed
    PhysObjHandle body;
    float length;
    float halfExtents[3];
};

// One bone's pose: translation, then the rotation quaternion (x, y, z, w).
struct RagdollPoseEntry
{
    float trans[3];
    float spare;
    float quat[4];
};

struct RagdollPinState
{
    int32_t bone;
    uint8_t skelIndex;
};

struct RagdollJointState
{
    phys_hinge_joint *joint;
    int32_t spare;
};

struct RagdollBody
{
    int32_t refCount;
    int32_t defIndex;
    int32_t objNumber;  // -1 when the skeleton was given directly
    const void *dobj;
    const float *ownerPose;  // words 10-12 the owner's origin, 13-15 its angles in degrees
    float rootOffset[3];
    int32_t localClient;
    int32_t state;  // 0 idle, 1 waiting, 2 capturing, 3 building, 4 simulating, 5 frozen
    int32_t timeInState;
    int32_t framesInState;
    int32_t poseDeltaMs;
    int32_t restTime;
    int32_t boneCount;
    RagdollBoneState bones[RAGDOLL_MAX_BONES];
    int32_t pinCount;
    RagdollPinState pins[RAGDOLL_MAX_PINS];
    int32_t jointCount;
    RagdollJointState joints[RAGDOLL_MAX_JOINTS];
    int32_t currentPose;
    RagdollPoseEntry poses[2][RAGDOLL_POSE_ENTRIES];  // the bones, then the pins
    RagdollPoseEntry pinOffsets[RAGDOLL_MAX_PINS];
    uint32_t flags;  // 1 float timers restart at the physics time, 2 floating now, 4 build after one capture
    bp_object *group;
    bp_link *selfPairLinks;
    int32_t attachedEntity;  // entity number + 1, 0 none
    void *attachConstraint;
};
RagdollBody *Ragdoll_GetBody(int32_t handle);
bool Ragdoll_SetState(RagdollBody *body, int32_t state);
// Sends every body in use past the waiting state back to waiting, so that it
// is built again from its changed definition.
void Ragdoll_RebuildBodies();
void Ragdoll_InitPool();
int32_t Ragdoll_CountSimulating();
bool Ragdoll_IsSimulating(int32_t handle);
bool Ragdoll_IsActive(int32_t handle);
void Ragdoll_Release(int32_t handle);
void Ragdoll_AttachToEntity(int32_t handle, int32_t entityNum, void *constraint);
void Ragdoll_SetFlags(int32_t handle, uint32_t bits, bool on);
int32_t Ragdoll_AllocBody(int32_t localClient, int32_t objNumber, bool reset, bool share);
int32_t Ragdoll_AllocBodyForModel(int32_t localClient, int32_t defIndex, const float *ownerPose, const void *dobj);
void Ragdoll_UpdateBody(int32_t dt, RagdollBody *body);
void Ragdoll_Update(int32_t dt);
void Ragdoll_FreeEntityBodies(int32_t entityNum);
void Ragdoll_ResetPoolFlag();

// --- Ropes ---------------------------------------------------------------------------

constexpr int32_t ROPE_MAX = 75;
constexpr int32_t ROPE_MAX_PARTICLES = 25;
constexpr int32_t ROPE_MAX_CONSTRAINTS = 30;
constexpr int32_t ROPE_MAX_CONTACTS = 150;
constexpr int32_t ROPE_MAX_ENTITY_TIED = 10;

struct RopeParticle
{
    float pos[3];
    float prevPos[3];
    float sweepTarget[3];
    uint32_t flags;  // bit 0: touching the world in this step
};

// Kinds of constraint: 0 distance, 1 world pin, 2 dynamic-entity pin, 3 game-entity pin.
struct RopeConstraint
{
    float point[3];
    int32_t kind;
    int32_t value;
    int32_t extra;
    uint8_t particleA;
    uint8_t particleB;
};

struct Rope
{
    RopeParticle particles[ROPE_MAX_PARTICLES];
    RopeConstraint constraints[ROPE_MAX_CONSTRAINTS];
    float curvePoints[ROPE_MAX_PARTICLES * 3][3];
    float mins[3];
    float maxs[3];
    float start[3];
    float end[3];
    int32_t particleCount;
    int32_t constraintCount;
    int32_t active;
    int32_t wantsUpdate;
    int32_t userFlag;
    int32_t entityPinIndex;
    uint32_t flags;  // 2 asleep, 4 may sleep
    int32_t userValue2;
    float segmentLength;
    float length;
    int32_t userValue;
    float lengthScale;
    float forceScale;
    int32_t hitsToBreak;
    int32_t stepCount;
    int32_t stillSteps;
    int32_t keepEntityPin;
};

Rope *Rope_Get(int32_t index);
int32_t Rope_Count();
bool Rope_IsValidIndex(int32_t index);
void Rope_Alloc(int32_t index, const float start[3], const float end[3], float length, float lengthScale,
                int32_t userValue, float forceScale, int32_t keepEntityPin);
void Rope_Reset(int32_t index);
void Rope_ResetAll();
// False (with a warning) when the rope already holds its 30 constraints.
bool Rope_AddPin(int32_t index, int32_t particle, const float point[3], int32_t value, int32_t extra, int32_t kind);
bool Rope_AddEntityPin(int32_t index, int32_t particle, const float point[3], int32_t entityNum, int32_t extra);
bool Rope_AddDynEntPin(int32_t index, int32_t particle, const float point[3], int32_t dynEntId);
void Rope_RemovePinAtParticle(int32_t index, int32_t particle);
void Rope_ReleaseEnd(int32_t index, float fraction);
void Rope_DetachFromEntity(int32_t entityNum);
Rope *Rope_SetFlags(int32_t index, uint32_t bits, bool set);
void Rope_SetBreakHits(int32_t index, int32_t value);
void Rope_SetUserValue(int32_t index, int32_t value);
void Rope_SetUserValue2(int32_t index, int32_t value);
void Rope_SetUserFlag(int32_t index, int32_t value);
int32_t Rope_GetParticleCount(int32_t index);
void Rope_Simulate(int32_t index, bool simulate, float stepSeconds);
void Rope_Settle(int32_t index);
void Rope_UpdateAll(int32_t timeMs);
void Rope_CollideWithWorld(int32_t index);
void Rope_ApplyRadialPush(int32_t index, const float centre[3], float innerRadius, float outerRadius,
                          int32_t innerForce, int32_t outerForce);
void Rope_ApplyRadialPushAll(const float centre[3], float innerRadius, float outerRadius, int32_t innerForce,
                             int32_t outerForce);
void Rope_PushFromColumn(int32_t index, const float point[3]);
void Rope_Trace(const float start[3], const float end[3]);
bool Rope_RaySphere(const float start[3], const float dir[3], const float centre[3], float radius, float *distance,
                    float point[3]);
int32_t Rope_FindEntityByTargetName(uint32_t name);
void Rope_ReadEntityNumbers(MsgBuffer *msg);
// The entity-tied list: rope indices in the order added.
int32_t Rope_EntityTiedCount();

const RagdollDef *Ragdoll_GetDefinition(const RagdollBody *body);

// --- Destructibles ------------------------------------------------------------------

struct DestructibleDef;
struct DestructiblePiece;
struct gentity;
constexpr int DESTRUCTIBLE_MAX_INSTANCES = 64;
constexpr int DESTRUCTIBLE_MAX_PIECES = 32;
constexpr int DESTRUCTIBLE_FREE_ENTITY = 1023;
constexpr int DESTRUCTIBLE_MAX_DISABLED_LABELS = 10;
constexpr int32_t DESTRUCTIBLE_STAGE_EXPLOSIVE_ONLY = 0x1;

struct DestructiblePieceTimes
{
    int32_t burnTime;  // level time of the last burn damage
    int32_t words[2];
};

// One destructible entity's instance: its piece health.
struct DestructibleState
{
    int32_t entity;  // DESTRUCTIBLE_FREE_ENTITY: a free slot
    int16_t health[DESTRUCTIBLE_MAX_PIECES];
    void *constraintSets[DESTRUCTIBLE_MAX_PIECES];
    DestructiblePieceTimes pieceTimes[DESTRUCTIBLE_MAX_PIECES];
    int32_t burnStartTime;
    uint8_t bytes[2];
    DestructibleDef *def;
    uint32_t flags;
};

// Definition and piece files.
DestructibleDef *DestructibleDef_LoadFile(const char *name, PhysAlloc alloc);
DestructibleDef *DestructibleDef_FindOrLoadFile(const char *name, PhysAlloc alloc);
DestructiblePiece *DestructiblePiece_LoadFile(const char *name, DestructiblePiece *piece);
bool DestructiblePiece_Resolve(DestructibleDef *def, const char *value, int fieldType);
bool Destructible_ReadStageFlag(DestructiblePiece *piece, const char *value, int fieldType);

// The pool: every slot free again (at program start).
void Destructible_ResetPool();
int Destructible_InUseCount();
DestructibleState *Destructible_GetSlotOneBased(int n);
int Destructible_SlotIndex(const DestructibleState *instance);
DestructibleState *Destructible_FindByEntity(int entityNumber);
// The stage 0..4 a piece shows at a health, or -1 for none.
int Destructible_GetPieceStage(const DestructiblePiece *piece, int health, bool isPiece0);
bool DestructibleDef_HasPieceLabel(const DestructibleDef *def, uint32_t label);
uint32_t DestructibleDef_GetPieceLabel(const DestructibleDef *def, int index);
int Destructible_GetNumPieces(const DestructibleState *instance);
uint32_t Destructible_GetFlag1(const DestructibleState *instance);
int DestructiblePiece_CountStages(const DestructiblePiece *piece);
bool Destructible_IsDamaged(const DestructibleState *instance);
// Bit i of masks[s]: piece i is in stage s.
void Destructible_GetStageMasks(const DestructibleState *instance, uint32_t masks[5]);
int Destructible_HealthFromStageMasks(const uint32_t masks[5], const DestructiblePiece *piece, int index);

struct DObj;
struct MemFile;
void *Destructible_GetConstraintSet(const DestructibleState *instance, int index);
// The physics world's fixed body, which holds pieces hung from the world.
phys_body *Destructible_WorldFixedBody();
// Takes the first free slot of the pool (a drop error when none is left).
DestructibleState *Destructible_AllocSlot();
// The piece shown as entry modelIndex of the entity's model list (0: piece
// 0, then after the attached models the shown pieces in order); false when
// the entry shows no piece.
bool Destructible_PieceFromModelIndex(const gentity *ent, const DestructibleDef *def, int modelIndex, int *piece);
// The first piece whose current stage shows the skeleton's model at the
// index, or -1.
int Destructible_FindPieceByModel(const DestructibleState *instance, const DObj *dobj, int modelIndex);
// Hit flags of the piece shown at a model of a skeleton: a tread or armour.
constexpr uint32_t DESTRUCTIBLE_HIT_TREAD = 32;
constexpr uint32_t DESTRUCTIBLE_HIT_ARMOR = 16;
uint32_t Destructible_HitPieceFlags(const DestructibleState *instance, const DObj *dobj, int modelIndex);
// The first model from index 1 of a skeleton that has the bone, else 0.
int Destructible_FindBoneModel(const DObj *dobj, uint32_t boneName);
// The bone's index in the model's list plus base in out; false when absent.
bool Destructible_FindBoneIndex(const XModel *model, uint32_t boneName, int base, int *out);
// Save and load of the pool: the in-use count, then per slot in use its
// number and a record of a fixed size.  The reader refuses (false) a count
// or slot outside the pool or an entity number past the free mark, and
// clears every loaded record's definition.
constexpr int DESTRUCTIBLE_SAVE_RECORD_SIZE = 720;
void Destructible_WriteSaveState(MemFile *file);
void Destructible_WriteSaveRecord(MemFile *file, int slot, const DestructibleState *record);
bool Destructible_ReadSaveState(MemFile *file);

// Damage to one piece; whether it changed stage.
bool Destructible_DamagePiece(gentity *ent, int piece, int damage, const float *point, const float *dir, int mod,
                              bool propagate, gentity *attacker);
void Destructible_SpawnBulletHitEvent(gentity *ent, const float *point, const float *dir, int mod);
void Destructible_SpawnExplosionHitEvent(gentity *ent, const float *point, int mod);
void Destructible_BulletDamage(gentity *ent, const float *dir, const float *point, float scale, int mod, int piece);

// The client side's reading of the game-state section.
constexpr int DESTRUCTIBLE_READ_MAX_ENTRIES = 32;
struct DestructibleReadEntry
{
    uint8_t pieceCount;
    uint16_t entity;
    int16_t health[DESTRUCTIBLE_MAX_PIECES];
};
struct DestructibleReadBlock
{
    DestructibleReadEntry entries[DESTRUCTIBLE_READ_MAX_ENTRIES];
    int32_t count;
};
int Destructible_ReadState(MsgBuffer *msg, int localClient);
const DestructibleReadBlock *Destructible_ReadBlock();
// --- End of destructibles -----------------------------------------------------------

// --- The terrain query's per-pass caches ------------------------------------------------
// The resting dynamic entities' instances and groups a query made, keyed by
// their definition, so that later queries of the same collision pass hand
// out the same records.  Emptied at the start of every collision pass (and
// whenever the pass's scratch is another); a record the scratch no longer
// covers is never handed out.
void Phys_ClearTerrainQueryCaches();
bp_world_piece *Phys_FindCachedQueryPiece(const void *key);
bp_group *Phys_FindCachedQueryGroup(const void *key);
void Phys_CacheQueryPiece(const void *key, bp_world_piece *piece);
void Phys_CacheQueryGroup(const void *key, bp_group *group);
// --- End of the terrain query's caches ----------------------------------------------------

// --- Ragdoll bodies: physics, poses and the skeleton side --------------------------

constexpr uint32_t RAGDOLL_FLAG_FLOAT_RESTART = 0x1;
constexpr uint32_t RAGDOLL_FLAG_FLOATING = 0x2;
constexpr uint32_t RAGDOLL_FLAG_QUICK_CAPTURE = 0x4;
constexpr int32_t RAGDOLL_WORLD_LIST = 2;
constexpr int32_t RAGDOLL_TRACE_MASK = 0x280EC93;

// The pose buffer the skeleton side captures into (current) and the one
// before it.
RagdollPoseEntry *Ragdoll_CurrentPose(RagdollBody *body);
RagdollPoseEntry *Ragdoll_PreviousPose(RagdollBody *body);
// Whether the skeleton has the names of definition bones 0 to 2 and of the
// body's pins.
bool Ragdoll_CheckModel(const RagdollBody *body);
bool Ragdoll_BindBones(RagdollBody *body);
void Ragdoll_ComputePinOffsets(RagdollBody *body);
// One body per definition bone found in the skeleton, a broadphase group of
// them with the self-collision links, and the joints; false (everything
// undone) when the skeleton or the owner pose is missing or a body cannot
// be made.
bool Ragdoll_BuildPhysics(RagdollBody *body);
void Ragdoll_DestroyPhysics(RagdollBody *body);
void Ragdoll_PlaceBodies(RagdollBody *body, const RagdollPoseEntry *pose);
void Ragdoll_SetVelocitiesFromPoses(RagdollBody *body);
void Ragdoll_ReadBackPose(RagdollBody *body);
void Ragdoll_UpdateJointFriction(RagdollBody *body);
// From the building state on, the root's translation of the current pose;
// earlier, out is left as it is.
void Ragdoll_GetOrigin(int32_t handle, float out[3]);
void Ragdoll_GetBodyOrigin(const RagdollBody *body, float out[3]);
// The body of the first record in use for the object whose definition bone
// has that end name (a script string); 0 when none.
PhysObjHandle Ragdoll_GetBoneBody(int32_t objNumber, uint32_t endName);
bool Ragdoll_IsRootFloatingTooLong(const RagdollBody *body);
void Ragdoll_FadeOutAnims(const RagdollBody *body);
bool Ragdoll_RebindBones(int32_t handle);
// The number of records in use that the last Ragdoll_Update found.
int32_t Ragdoll_InUseAtLastUpdate();

struct DObj;
// An owner of up to two ragdolls: the second is shown when set.
struct RagdollOwner
{
    bool enabled;
    int32_t handles[2];
};
// Writes the current pose of the owner's ragdoll into the skeleton's bone
// matrices of the bones in the 128-bit mask.
void Ragdoll_CopyPoseToSkeleton(const RagdollOwner *owner, DObj *dobj, const uint32_t *boneMask);
// --- End of ragdoll bodies ---------------------------------------------------------
