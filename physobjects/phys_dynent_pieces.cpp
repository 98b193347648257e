// Break pieces of the map's breakables: the pieces of a pieces model thrown
// as bodies, their dvars and table; the client view's save writer; and the
// hunk callbacks of the loaders the dynamic-entity spawn calls.
#include "animation/animation.h"
#include "database/db_records.h"
#include "physobjects/phys_obj_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/math_matrix.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>

namespace
{
// Turns a breakable's pieces into simulated bodies and keeps a fixed table of them. A pieces model
// is walked piece by piece; each one gets a box geometry and a body under the physics lock, then a
// randomly spread impulse, and then a table slot. The slot array, its count and the running
// geometry id are shared state, so a reset has to set all three together. The piece dvars must be
// registered before the first spawn, which reads them through their pointers. The save writer and
// the loader callbacks stand apart from that table.
constexpr int32_t PIECE_DEFAULT_SURFACE_TYPE = 13;

DynEntityPieceSlot pieceSlots[DYNENT_MAX_PIECES];
int pieceCount;
// Advances on refused spawns as well as successful ones, so an id is not offered twice between
// resets.
int nextGeometryId = DYNENT_FIRST_PIECE_GEOMETRY_ID;

DvarRecord *piecesVelocity;
DvarRecord *piecesAngularVelocity;
DvarRecord *piecesImpactForce;

// Fields that a loader leaves unset read as zero or null, because the whole block is cleared
// before it is handed over.
void *ZeroedHunk(int size)
{
    void *memory = Hunk_Alloc(size);
    std::memset(memory, 0, static_cast<size_t>(size));
    return memory;
}

int32_t SurfaceTypeOf(const XModel *model)
{
    if (!model->collSurfs || model->numCollSurfs <= 0)
        return PIECE_DEFAULT_SURFACE_TYPE;
    // The type sits in bits 20 to 24 of the first collision surface's flags, and the mask limits
    // it to 0 to 31. Flags of 0x00500000 give 5. The other surfaces are not consulted.
    return static_cast<int32_t>((static_cast<uint32_t>(model->collSurfs[0].surfFlags) >> 20) & 31u);
}

// The platform generator's draw over [0, 1).
float Unit() { return static_cast<float>(std::rand()) / 2147483648.0f; }

// Expects the physics lock to be held and releases it, so a caller must return straight after
// without unlocking again. The format needs exactly one %s, for the model name.
void FailPiece(const char *fmt, const XModel *model)
{
    Com_PrintWarningToChannel(CON_CHANNEL_ERROR, fmt, model->name ? model->name : "");
    nextGeometryId++;
    Sys_ReleaseLock(CRITSECT_PHYSICS);
}
}  // namespace

// Both velocities default to zero, so with default settings a piece moves only through its
// preset's upward velocity and the impulse given at spawn.
void DynEnt_RegisterPieceDvars()
{
    piecesVelocity = Dvar_DeclareVec3("dynEntPieces_velocity", 0.0f, 0.0f, 0.0f, -1000.0f, 1000.0f, 0x80,
                                      "Initial breakable pieces velocity");
    piecesAngularVelocity = Dvar_DeclareVec3("dynEntPieces_angularVelocity", 0.0f, 0.0f, 0.0f, -180.0f, 180.0f, 0x80,
                                             "Initial breakable pieces angular velocity");
    piecesImpactForce = Dvar_DeclareFloat("dynEntPieces_impactForce", 1000.0f, 0.0f, 1000000.0f, 0x80,
                                          "Force applied when breakable is destroyed");
}

bool DynEnt_SpawnPiecesModel(const XModelPieces *pieces, const float position[3], const float axis[3][3],
                             const float hitPoint[3], const float direction[3], const PhysPreset *preset)
{
    bool spawned = false;
    // The null tests sit in the loop condition, so a missing model or piece array spawns nothing
    // and returns false.
    for (int i = 0; pieces && pieces->pieces && i < pieces->numPieces; i++)
    {
        const XModelPiece &piece = pieces->pieces[i];
        if (piece.model)
            spawned = DynEnt_SpawnBreakPieces(piece.model, piece.offset, position, axis, hitPoint, direction, preset);
    }
    return spawned;
}

// The checks run from cheap to costly: bounds first, outside the lock, then table room and preset,
// then the geometry and body. A slot is filled only once everything has succeeded, so a failure
// leaves the table as it was.
bool DynEnt_SpawnBreakPieces(XModel *model, const float offset[3], const float position[3], const float axis[3][3],
                             const float hitPoint[3], const float direction[3], const PhysPreset *preset)
{
    float mins[3], maxs[3];
    XModel_LocalBounds(model, mins, maxs);
    // Refused only when all three extents are zero. A flat piece, with no thickness on one axis,
    // still passes.
    if (mins[0] == maxs[0] && mins[1] == maxs[1] && mins[2] == maxs[2])
    {
        Com_PrintWarningToChannel(CON_CHANNEL_ERROR, "Failed to spawn pieces model '%s'.  No bounds.\n",
                                  model->name ? model->name : "");
        return false;
    }

    float origin[3];
    // The rows of axis are the breakable's own axes in world space. With position (100, 0, 0),
    // offset (10, 0, 0) and a first row of (0, 1, 0), the piece starts at (100, 10, 0).
    for (int k = 0; k < 3; k++)
        origin[k] = position[k] + offset[0] * axis[0][k] + offset[1] * axis[1][k] + offset[2] * axis[2][k];
    float quat[4];
    Math_QuatFromAxis(axis, quat);

    // The caller's preset takes precedence for upward velocity, spread and force scale, while the
    // body itself is built from the model's own preset further down.
    if (!preset)
        preset = model->physPreset;
    float velocity[3], angularVelocity[3];
    Dvar_GetVector(piecesVelocity, velocity, 3);
    Dvar_GetVector(piecesAngularVelocity, angularVelocity, 3);
    // Without a preset the piece is refused below; it adds no lift.
    if (preset)
        velocity[2] += preset->piecesUpwardVelocity;

    Sys_AcquireLock(CRITSECT_PHYSICS);
    const int32_t surfaceType = SurfaceTypeOf(model);
    // The model's own preset is required even when the caller passed one. Past this test preset
    // cannot be null, which the spread and impulse code below relies on.
    if (pieceCount >= DYNENT_MAX_PIECES || !model->physPreset)
    {
        FailPiece("Failed to spawn pieces model '%s'.  It is missing physics preset.\n", model);
        return false;
    }
    gjk_aabb_t *box = Phys_CreateBoxGeomFromBounds(mins, maxs, model, surfaceType, false);
    PhysBody *body =
        box ? Phys_CreateBodyFromPreset(0, origin, quat, velocity, model->physPreset, box, nextGeometryId) : nullptr;
    if (!body)
    {
        FailPiece("Failed to create physics object for '%s'.\n", model);
        return false;
    }
    Phys_SetBodyAngularVelocityFromAngles(body, angularVelocity);
    // Advanced only after the body has been created with the current id, and still under the lock.
    nextGeometryId++;
    Sys_ReleaseLock(CRITSECT_PHYSICS);

    float dir[3];
    // Blends each component from the given direction towards a random value between -1 and 1. With
    // direction 1, a draw of 0.75 (random value 0.5) and a spread fraction of 0.5, the result is 1
    // + (0.5 - 1) * 0.5 = 0.75. A fraction of 0 keeps the direction unchanged.
    for (int k = 0; k < 3; k++)
        dir[k] = direction[k] + (Unit() * 2.0f - 1.0f - direction[k]) * preset->piecesSpreadFraction;
    Phys_ApplyBulletImpulse(body, hitPoint, dir, Dvar_GetFloat(piecesImpactForce), preset->bulletForceScale);

    DynEntityPieceSlot &slot = pieceSlots[pieceCount++];
    slot.model = model;
    // The slot holds a handle, which has to be turned back into a body, and tested for null, at
    // each use.
    slot.body = Phys_HandleOfBody(body);
    slot.word = 0;
    slot.active = 1;
    return true;
}

void DynEnt_UpdatePieceBodies()
{
    for (int i = 0; i < pieceCount; i++)
    {
        if (!pieceSlots[i].active)
            continue;
        PhysBody *body = Phys_BodyOfHandle(pieceSlots[i].body);
        if (!body)
            continue;
        float position[3], quat[4];
        Sys_AcquireLock(CRITSECT_PHYSICS);
        Phys_GetBodyTransform(body, position, quat);
        Sys_ReleaseLock(CRITSECT_PHYSICS);
    }
}

const DynEntityPieceSlot *DynEnt_GetPieceSlots() { return pieceSlots; }
int DynEnt_GetPieceCount() { return pieceCount; }
int DynEnt_GetNextPieceGeometryId() { return nextGeometryId; }

// Clears the table and restarts the ids; it frees no body.
void DynEnt_ResetPieces()
{
    std::memset(pieceSlots, 0, sizeof(pieceSlots));
    pieceCount = 0;
    nextGeometryId = DYNENT_FIRST_PIECE_GEOMETRY_ID;
}

// For each kind the order is the count, all client states, all poses, then a flag byte per entity
// followed by its body when it has one. A reader must follow the same order, since nothing in the
// stream marks the sections.
void DynEnt_WriteSaveState(int skip, MemFile *file)
{
    if (skip)
        return;
    for (int kind = 0; kind < 2; kind++)
    {
        const uint16_t count = static_cast<uint16_t>(DynEnt_GetCount(kind));
        // For kind 0 this is the full count, not the number of records that follow: with a count
        // of 100 and 60 map entities, 60 states and 60 poses are written.
        MemFile_WriteData(file, sizeof(count), &count);
        if (!count)
            continue;
        // The map's entities only: kind 0's spare slots stay out.
        const int entities = kind ? count : cm.numMapModelDynEnts;
        for (int i = 0; i < entities; i++)
            MemFile_WriteData(file, sizeof(DynEntityClientState), DynEnt_GetClientState(i, kind));
        for (int i = 0; i < entities; i++)
            MemFile_WriteData(file, sizeof(DynEntityPose), DynEnt_GetPose(i, kind));
        for (int i = 0; i < entities; i++)
        {
            PhysBody *body = Phys_BodyOfHandle(DynEnt_GetClientState(i, kind)->body);
            const uint8_t hasBody = body ? 1 : 0;
            // Written even without a body, so a reader knows whether body data comes next.
            MemFile_WriteData(file, 1, &hasBody);
            if (body)
                Phys_SaveBody(body, file);
        }
    }
}

void *DynEnt_AllocXModel(int size) { return ZeroedHunk(size); }
void *DynEnt_AllocXModelColl(int size) { return ZeroedHunk(size); }
void *DynEnt_AllocXModelPieces(int size) { return ZeroedHunk(size); }
void *DynEnt_AllocPhysPreset(int size) { return ZeroedHunk(size); }

XModelPieces *DynEnt_FindOrLoadPieces(const char *name)
{
    return XModelPieces_FindOrLoad(name, DynEnt_AllocXModelPieces);
}

PhysPreset *DynEnt_FindOrLoadPreset(const char *name) { return PhysPreset_FindOrLoad(name, DynEnt_AllocPhysPreset); }

void DynEnt_StoreValueAndZero(int32_t words[2], int32_t value)
{
    words[0] = value;
    words[1] = 0;
}

void DynEnt_ClearWord(int32_t *word) { *word = 0; }

int32_t DynEnt_PassValue(int32_t value) { return value; }
