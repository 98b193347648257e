// What the physics-object sources share: the layer's state, its one memory
// block with the game-side pools over it, and the step.
#pragma once

#include "physics/physics.h"
#include "physobjects/physobjects.h"
#include "universal/dvar.h"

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
void Phys_CollideCallback();
void Phys_ProfileBegin(int32_t id);
void Phys_ProfileEnd(int32_t id);
