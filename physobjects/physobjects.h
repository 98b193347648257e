// Physics objects and destruction, as the start-up reaches them.
#pragma once

#include <cstdint>

void Phys_Init();
void Ragdoll_Init();
// Declares the dynamic entities' dvars (from the game's dvar declarations).
void DynEnt_RegisterDvars();

struct MsgBuffer;
// The physics world's current time in milliseconds.
int Phys_GetTime();
// The game-state sections of the dynamic entities, the destructible pieces and
// the rope entity numbers, written after their operation bytes.
void DynEnt_WriteGameState(MsgBuffer *msg);
void Destructible_WriteGameState(MsgBuffer *msg);
void Rope_WriteEntityNumbers(MsgBuffer *msg);

// The rope slots: the entity numbers of the ropes made during the game sit
// in the slots from start up to (not including) end; -1 is a free slot.  The
// world collision resets and clears them at game start and shutdown.
constexpr int ROPE_SLOT_COUNT = 75;
struct RopeSlots
{
    int start;
    int end;
    int entityNums[ROPE_SLOT_COUNT];
};
RopeSlots *Rope_GetSlots();

// What models take from physics objects: the collision maps of a model's
// name ("phys_collmaps/%s.map" with physics set, else "collmaps/%s.map"),
// and the presets and constraint sets by name.  Each gives none when there
// is no such file or asset.
struct PhysPreset;
struct PhysConstraints;
struct PhysCollisionShapeList;
typedef void *(*PhysAlloc)(int size);
PhysCollisionShapeList *CollMap_Load(const char *modelName, bool physics, PhysAlloc alloc);
PhysPreset *PhysPreset_FindOrLoad(const char *name, PhysAlloc alloc);
PhysConstraints *PhysConstraints_FindOrLoad(const char *name, PhysAlloc alloc);

struct LineClip;
struct BoxClip;
struct TraceResult;
// After the entity pass of a line (box) trace: lowers the result to the
// nearest hit on dynamic entities.
void DynEnt_ClipTrace(const LineClip *clip, TraceResult *result);
void DynEnt_ClipPointTrace(const BoxClip *clip, TraceResult *result);

// --- What the game module's start, frame and entity release use ---------------------

struct DestructibleState;
// Steps the physics world up to the server time.
void Phys_RunFrame(int serverTime);
// Drops one reference of a body of the world.
void Phys_ReleaseBody(int world, int body);
// The linear velocity of a body of the world, in units per second.
void Phys_GetBodyVelocity(int world, int body, float velocity[3]);
// STAND-IN(physobjects): the velocity every body reports until bodies move; tests set it.
void Phys_StandInSetBodyVelocity(const float velocity[3]);
void Destructible_Free(DestructibleState *state);
void DynEnt_InitEntities();
struct gentity;
struct DObjModelEntry;
// Appends the piece models of the entity's destructible to the model list
// of its instance (count entries used of capacity); returns the new count.
int Destructible_AddPieceModels(gentity *ent, DObjModelEntry *models, int count, int capacity);

// --- What the game's map entity spawning uses -----------------------------------------

struct DestructibleDef;
// The definition of a name (from the zone or its file), or null; its
// clientOnly makes the map's script models of it exist on clients only.
DestructibleDef *DestructibleDef_FindOrLoad(const char *name);

struct gentity;
// The damage a destructible entity takes for a hit (its pieces take the rest).
int Destructible_Damage(gentity *ent, gentity *attacker, const float *dir, const float *point, int damage, int mod,
                        int attachIndex, uint32_t partName);
// The damage a destructible entity takes from a blast at the origin (its
// pieces take theirs by their distance to it, between the two radii).
float Destructible_RadiusDamage(gentity *ent, const float *origin, float damage, float innerRadius, float outerRadius,
                                int mod, gentity *attacker);
// Damage to one dynamic entity (pool 0 model, 1 brush) at a point; it breaks at 0 health.
void DynEnt_ApplyDamage(int index, int pool, const float *point, const float *dir, int damage, int flags);
// The dynamic entities' share of an explosion.
void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneDir, float maxDamage,
                         float minDamage);

// --- What the game's destructible-piece script functions use -----------------------
// Adds a piece name (script string) to the list of disabled destructible
// pieces (once); the destructibles with such pieces are rebuilt.
void Destructible_DisablePieces(uint32_t pieceName);
// Clears the list of disabled destructible piece names.
void Destructible_EnableAllPieces();
// STAND-IN(physobjects): the disabled piece names the stand-in list holds, in
// the order they were added (count of them; the array is the stand-in's).
const uint32_t *Destructible_StandInDisabledPieces(int *count);
// --- What the game's grenades use ------------------------------------------------------

// The joint (a script string) of the body part a hit location 1..17 names;
// 0 for any other location.
void G_HitLocationToJoint(int hitLoc, uint32_t *joint);

// --- What the game's physics-driven entities use ---------------------------------------

struct PhysPreset;
// A default parameter set for a body without a preset, from its box size and
// surface type.
void Phys_MakeDefaultParams(PhysPreset *out, const float size[3], int surfaceType);
// The collision geometry of an entity: a script_brushmodel's brush model,
// else its first model's; none when it has neither.
const void *G_EntityPhysicsGeometry(gentity *ent, int flag);
// A new body of the world (reference count 1), or 0 when none could be made.
int Phys_CreateBodyFromPreset(int world, const float position[3], const float quat[4], const float velocity[3],
                              const PhysPreset *params, const void *geometry, int entityNum);
// Clears the 16-bit state word of a new body.
void Phys_ClearBodyState(int body);
// The launch impulse of a new body: at the point, along the unit direction.
void Phys_ApplyLaunchImpulse(int body, const float point[3], const float dir[3], float magnitude, float forceScale);
// Whether the body has come to rest or fallen below -10,000.
bool Phys_BodyAtRestOrLost(int body);
// The body's position and orientation.
void Phys_GetBodyTransform(int body, float position[3], float quat[4]);

// STAND-IN(physobjects): what the stand-in bodies take and report, for tests:
// creations, the last creation's arguments, launch impulses, state clears,
// releases, and one transform and rest state for every body.
struct PhysStandInBodies
{
    bool refuseCreation;
    int created;  // bodies are numbered 1, 2, ... in creation order
    int lastEntityNum;
    float lastPosition[3];
    float lastQuat[4];
    float lastMass;
    int defaultParamsMade;
    float defaultSize[3];
    int defaultSurfaceType;
    int impulses;
    float impulsePoint[3];
    float impulseDir[3];
    float impulseMagnitude;
    float impulseForceScale;
    int stateClears;
    int released;
    float position[3];
    float quat[4];
    bool atRest;
};
PhysStandInBodies *Phys_StandInBodies();

// --- What the effects runtime uses -----------------------------------------------------

// The pose of a dynamic entity: a unit quaternion, then the origin.
struct DynEntityPose
{
    float quat[4];
    float origin[3];
};
// The pose of the dynamic entity with that id; null when there is none.
const DynEntityPose *DynEnt_GetPoseById(uint16_t id);
struct XModel;
struct MemFile;
// The collision geometry of a model for a body, with the owner word; null when
// the model has none.
const void *Phys_BuildModelGeometry(XModel *model, const void *owner, bool temporary);
// Sets a body's angular velocity from pitch, yaw and roll rates.
void Phys_SetBodyAngularVelocityFromAngles(int body, const float rates[3]);
// A body's parameters (104 bytes) into a memory file, and a new body of the
// world made from them; 0 when none could be made.
void Phys_SaveBody(int body, MemFile *file);
int Phys_RestoreBody(int world, MemFile *file, const void *geometry);
