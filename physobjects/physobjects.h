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
// Damage to one dynamic entity (pool 0 model, 1 brush) at a point; it breaks at 0 health.
void DynEnt_ApplyDamage(int index, int pool, const float *point, const float *dir, int damage, int flags);
// The dynamic entities' share of an explosion.
void DynEnt_RadiusDamage(const float *origin, float radius, float coneCos, const float *coneDir, float maxDamage,
                         float minDamage);

// --- What the game's grenades use ------------------------------------------------------

// The joint (a script string) of the body part a hit location 1..17 names;
// 0 for any other location.
void G_HitLocationToJoint(int hitLoc, uint32_t *joint);
