// Physics objects and destruction, as the start-up reaches them.
#pragma once

#include <cstdint>

void Phys_Init();
void Ragdoll_Init();
// Declares the dynamic entities' dvars (from the game's dvar declarations).
void DynEnt_RegisterDvars();
// The layer's dvars the vehicles read: "phys_heavyTankSwitch" (heavier tank
// physics) and "phys_drawNitrousVehicle" (draw every physics vehicle).
bool Phys_HeavyTankSwitch();
bool Phys_DrawNitrousVehicle();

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
// The server-tree entities of a kind (0 model, 1 brush) whose link box
// touches the box and whose contents meet the mask, at most maxCount.
int DynEnt_BoxQuery(int kind, const float mins[3], const float maxs[3], int contentsMask, int maxCount,
                    uint16_t *indicesOut);
// The link box of a server-tree entity; false when it is not linked.
bool DynEnt_GetLinkBounds(int kind, int index, float mins[3], float maxs[3]);
// Clips a trace against one entity at its spawn pose.
void DynEnt_TraceOne(int index, int kind, const LineClip *clip, TraceResult *result);

// --- What the game module's start, frame and entity release use ---------------------

struct DestructibleState;
// Steps the physics world up to the server time.
void Phys_RunFrame(int serverTime);
void Destructible_Free(DestructibleState *state);
void DynEnt_InitEntities();
// Builds the map's dynamic entities and constraints from its entity text
// (a map loaded from a map file; a zone's clip map holds them already).
void DynEnt_SpawnFromMapEntities();

// --- What the game's map entity spawning uses -----------------------------------------

struct DestructibleDef;
// The definition of a name (from the zone or its file), or null; its
// clientOnly makes the map's script models of it exist on clients only.
DestructibleDef *DestructibleDef_FindOrLoad(const char *name);

// Damage to one dynamic entity (pool 0 model, 1 brush) at a point; it breaks at 0 health.
void DynEnt_ApplyDamage(int index, int pool, const float *point, const float *dir, int damage, int flags);
// The dynamic entities' share of an explosion.
void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneDir, float maxDamage,
                         float minDamage);

// --- Destructibles ------------------------------------------------------------------
// Entities flagged 0x20000 show the pieces of a definition named by config
// string 2963 + un1; an instance of the pool of 64 holds the piece health.
struct gentity;
struct DObjModelEntry;
struct DestructiblePiece;
// Adds the entity's destructible pieces to its model list (count entries
// used of capacity; entry 0 the base model), taking an instance on first
// use; returns the new count.
int Destructible_BuildModelList(gentity *ent, DObjModelEntry *models, int count, int capacity);
// The damage a destructible entity passes on to itself for a hit on the
// model hitPart (0: piece 0); its pieces take the rest.
int Destructible_Damage(gentity *ent, gentity *attacker, const float *dir, const float *point, int damage, int mod,
                        int hitPart, uint32_t partName);
// A blast at the origin: each piece within radius takes
// outer + (inner - outer)(1 - d/radius); returns what is left for the entity.
float Destructible_RadiusDamage(gentity *ent, const float *origin, float innerDamage, float outerDamage, float radius,
                                int mod, gentity *attacker);
// Hides the pieces labelled so (a script string) on every destructible;
// the list holds ten labels, a further one is refused.
void Destructible_DisablePiecesByLabel(uint32_t label);
// Empties the list of disabled labels (hidden pieces stay hidden).
void Destructible_EnableAllPieces();
bool Destructible_IsLabelDisabled(uint32_t label);
// Queries of a definition and an instance; -1 for a piece index out of range.
int DestructibleDef_FindPieceIndex(const DestructibleDef *def, uint32_t label);
int DestructibleDef_GetPieceMaxHealth(const DestructibleDef *def, int index);
int Destructible_GetPieceHealth(const DestructibleState *instance, int index);
DestructibleDef *Destructible_GetDef(const DestructibleState *instance);
// --- End of destructibles ---------------------------------------------------------
// --- What the game's grenades use ------------------------------------------------------

// The joint (a script string) of the body part a hit location 1..17 names;
// 0 for any other location.
void G_HitLocationToJoint(int hitLoc, uint32_t *joint);

// --- Physics bodies: what their owners use ---------------------------------------------

// A body of the game's physics world.  Owners keep it as a handle: 0 none
// (made on the next run), -1 creation failed, else the body.
struct PhysBody;
class gjk_base_t;
struct PhysPreset;
typedef int32_t PhysObjHandle;
static_assert(sizeof(void *) == sizeof(PhysObjHandle), "a handle holds a body's address");
// The body of a handle; null for 0 and -1.
PhysBody *Phys_BodyOfHandle(PhysObjHandle handle);
PhysObjHandle Phys_HandleOfBody(PhysBody *body);

// The number of bodies in use in all world lists.
int32_t Phys_BodiesInUse();

// --- Presets, constraint sets and model physics geometry ---------------------------------

struct XModel;

// The default preset of an object without one, from its box size and its
// surface type (0..31); the other fields of the record are left as they are.
void Phys_PresetFromSurfaceType(PhysPreset *out, const float size[3], int surfaceType);
// The surface type of a dynamic entity's model (its first collision
// surface), else of its brush model (its first brush); 0 without either.
int Phys_GetObjectSurfaceType(const XModel *model, uint32_t brushModel);

// Switches the constraints of a set on and off by the owner's health;
// frees its bodies; pushes each of its bodies.  Set 0 is no set.
void PhysConstraintSet_Update(int32_t set, int32_t health);
void PhysConstraintSet_FreeAll(int32_t set);
void PhysConstraintSet_ApplyImpulse(int32_t set, const float point[3], const float impulse[3]);

// The collision shapes of a model, a brush model (clip handle) or a game
// entity (a script_brushmodel's brush model, else model 0 of its skeletal
// instance, the entity as owner word); null when there is nothing to build
// or a pool is full.  Several pieces make a geometry list whose piece i
// carries the owner word plus i + 1.  Temporary shapes live for the
// current collision pass only.
class gjk_base_t;
struct phys_body;
struct phys_frame;
gjk_base_t *Phys_BuildModelGeometry(const XModel *model, void *owner, bool temporary);
gjk_base_t *Phys_BuildBrushModelGeometry(uint32_t clipHandle, void *owner, bool temporary);
gjk_base_t *Phys_BuildEntityGeometry(gentity *ent, bool temporary);
// Places a body's shape: its world transform from its frame in the body,
// its local and world boxes, and the body's inertia from the local box and
// the body's mass.
void Phys_RefreshBodyGeometry(phys_body *body, gjk_base_t *geometry, const phys_frame *localFrame,
                              phys_frame *geometryTransform);

// A body of world list 0..2 made from a preset at a pose, or the body that
// already has the id (-1 shares with none; the geometry is then released).
// Null when no body could be made.  The body owns the geometry.
PhysBody *Phys_CreateBodyFromPreset(int world, const float position[3], const float quat[4], const float velocity[3],
                                    const PhysPreset *preset, gjk_base_t *geometry, int id);
// Drops one reference; the last destroys the body.
void Phys_ReleaseBody(int world, PhysBody *body);
// The engine body of a body record, for the constraints its owner adds
// (a physics vehicle's wheels and upright constraint).
phys_body *PhysBody_SimBody(PhysBody *body);
// The physics vehicle record that owns a body (null: none).
struct PhysVehicle;
void Phys_SetBodyVehicle(PhysBody *body, PhysVehicle *vehicle);
// The owner's position and orientation, blended between the last two steps
// in fixed-step mode.  Readers beside a step hold CRITSECT_PHYSICS.
void Phys_GetBodyTransform(PhysBody *body, float position[3], float quat[4]);
// Linear and angular velocity (either may be null).
void Phys_GetBodyVelocity(PhysBody *body, float linear[3], float angular[3]);
void Phys_SetBodyLinearVelocity(PhysBody *body, const float velocity[3]);
// The bullet-style impulse of a hit at a point along a direction.
void Phys_ApplyBulletImpulse(PhysBody *body, const float point[3], const float dir[3], float magnitude,
                             float forceScale);
// Asleep in the engine, or fallen below z = -10,000.
bool Phys_BodyIsAtRest(PhysBody *body);
// Clears the body's state flags (a new entity body starts without any).
void Phys_ClearBodyState(PhysBody *body);

// A pooled box shape over bounds with an owner word and surface type, for
// a body; bounds flat on an axis give the box -5..5.  Null when the pool is
// full.
gjk_base_t *Phys_CreateBoundsGeometry(const float mins[3], const float maxs[3], void *owner, int surfaceType);

struct gentity;
// The pooled collision geometry of an entity (owner word the entity), built
// by the game: a script_brushmodel's brush model, else its first model's;
// null when it has neither or the pools are full.
gjk_base_t *G_EntityPhysicsGeometry(gentity *ent, int flag);

// --- What the effects runtime uses -----------------------------------------------------

// The pose of a dynamic entity: a unit quaternion, then the origin.
struct DynEntityPose
{
    float quat[4];
    float origin[3];
    float pad;
};
static_assert(sizeof(DynEntityPose) == 32);
// The pose of the dynamic entity with that id; null when there is none.
DynEntityPose *DynEnt_GetPoseById(uint16_t id);
struct MemFile;
// Rates (pitch, yaw, roll) become the angular velocity (roll, pitch, yaw).
void Phys_SetBodyAngularVelocityFromAngles(PhysBody *body, const float rates[3]);
// A body's parameters (104 bytes) into a memory file, and a new body of the
// world made from them; null when none could be made.
void Phys_SaveBody(PhysBody *body, MemFile *file);
PhysBody *Phys_RestoreBody(int world, MemFile *file, gjk_base_t *geometry);

// --- Map constraints' physics attachments, break pieces and the client view's save -------

struct phys_attach_constraint;
// The engine attachment a rope's map constraint (by its index in the
// collision map's constraints) keeps while it is held; null when it keeps
// none.  Keeping one marks the constraint attached.
void MapConstraint_SetAttachment(int constraintIndex, phys_attach_constraint *attachment);
phys_attach_constraint *MapConstraint_GetAttachment(int constraintIndex);
// Returns a rope constraint's attachment to the physics engine and clears
// its attached flag; a constraint that keeps none is left as it is.
void MapConstraint_FreeAttachment(int constraintIndex);
// Makes the attachment of a rope's map constraint that keeps none: between
// the world's fixed body and the bodies of the entities its ends name (the
// first entity of each targetname, its body made when it has none yet), the
// fixed body second, with the rope's length as the longest distance.  No
// attachment when an end names no entity, or an entity whose body cannot be
// made, or when the engine's pool is out of them.
void G_CreateMapAttachConstraint(int constraintIndex);

// The break-pieces spawner: a destroyed breakable throws the pieces of its
// pieces model as bodies of world list 0, at most 100 in all.
struct XModel;
struct XModelPieces;
struct PhysPreset;
constexpr int DYNENT_MAX_PIECES = 100;
constexpr int DYNENT_FIRST_PIECE_GEOMETRY_ID = 5000;
struct DynEntityPieceSlot
{
    XModel *model;
    PhysObjHandle body;
    uint16_t word;  // 0
    uint8_t active;
};
// Declares dynEntPieces_velocity, dynEntPieces_angularVelocity and
// dynEntPieces_impactForce.
void DynEnt_RegisterPieceDvars();
// Each piece of the pieces model at its offset in the entity's frame; the
// result of the last piece.
bool DynEnt_SpawnPiecesModel(const XModelPieces *pieces, const float position[3], const float axis[3][3],
                             const float hitPoint[3], const float direction[3], const PhysPreset *preset);
// One piece model at the offset in the entity's frame, pushed at the hit
// point along the direction (spread by the preset); false with a warning
// when the model has no bounds, no preset of its own, the table is full or
// no body could be made.  A null preset takes the model's own.
bool DynEnt_SpawnBreakPieces(XModel *model, const float offset[3], const float position[3], const float axis[3][3],
                             const float hitPoint[3], const float direction[3], const PhysPreset *preset);
// Reads each active piece's body transform.
void DynEnt_UpdatePieceBodies();
// The piece table and the number of pieces spawned; the identifier the next
// box geometry gets.
const DynEntityPieceSlot *DynEnt_GetPieceSlots();
int DynEnt_GetPieceCount();
int DynEnt_GetNextPieceGeometryId();
// Empties the piece table (the bodies are the physics world's).
void DynEnt_ResetPieces();

// The client view (states, poses and bodies of the map's entities) into a
// memory file; nothing when skip is nonzero.
void DynEnt_WriteSaveState(int skip, MemFile *file);

// Hunk memory (zeroed) for the loaders the spawn calls: models, their
// collision data, pieces models and presets.
void *DynEnt_AllocXModel(int size);
void *DynEnt_AllocXModelColl(int size);
void *DynEnt_AllocXModelPieces(int size);
void *DynEnt_AllocPhysPreset(int size);
// A pieces model and a preset by name through their callbacks.
XModelPieces *DynEnt_FindOrLoadPieces(const char *name);
PhysPreset *DynEnt_FindOrLoadPreset(const char *name);
// Trivial helpers: a value then a zero word; a zero word; the argument.
void DynEnt_StoreValueAndZero(int32_t words[2], int32_t value);
void DynEnt_ClearWord(int32_t *word);
int32_t DynEnt_PassValue(int32_t value);
// --- End of map constraints, break pieces and the client view's save -------------------
