// STAND-IN(physobjects): stand-in for physics objects until they are built.
#include "physobjects/physobjects.h"

#include "network/msg.h"
#include "universal/com_print.h"
#include "universal/com_string.h"

// STAND-IN(physobjects): there are no dynamic-entity dvars until dynamic entities are built.
void DynEnt_RegisterDvars() {}

// STAND-IN(physobjects): no dynamic entity has moved: the section is its
// terminator alone, int16 -1, and the size report.
void DynEnt_WriteGameState(MsgBuffer *msg)
{
    const int before = msg->cursize;
    MSG_WriteInt16(msg, -1);
    Com_DispatchPrintText(CON_CHANNEL_DONTFILTER,
                          Com_FormatTemp("--\nDynEnt_WriteGameState wrote %i bytes\n--\n", msg->cursize - before));
}

// STAND-IN(physobjects): no destructible is damaged: the section is its
// terminator alone, int16 1023.
void Destructible_WriteGameState(MsgBuffer *msg) { MSG_WriteInt16(msg, 1023); }

#include "physics/physics.h"

// STAND-IN(physobjects): there are no dynamic entities to hit.
void DynEnt_ClipTrace(const LineClip *, TraceResult *) {}

// STAND-IN(physobjects):
void DynEnt_ClipPointTrace(const BoxClip *, TraceResult *) {}

namespace
{
float standInBodyVelocity[3];
}

// STAND-IN(physobjects): every body reports one velocity, at rest unless set.
void Phys_GetBodyVelocity(int, int, float velocity[3])
{
    for (int axis = 0; axis < 3; axis++)
        velocity[axis] = standInBodyVelocity[axis];
}

// STAND-IN(physobjects): sets the velocity the stand-in bodies report.
void Phys_StandInSetBodyVelocity(const float velocity[3])
{
    for (int axis = 0; axis < 3; axis++)
        standInBodyVelocity[axis] = velocity[axis];
}
void Destructible_Free(DestructibleState *) {}
void DynEnt_InitEntities() {}
// STAND-IN(physobjects): no destructible has pieces yet: the list stays as it is.
int Destructible_AddPieceModels(gentity *, DObjModelEntry *, int count, int) { return count; }

// STAND-IN(physobjects): no destructible definition can be read yet.
DestructibleDef *DestructibleDef_FindOrLoad(const char *) { return nullptr; }

// STAND-IN(physobjects): no destructible has pieces, so the entity takes the
// whole damage; there are no dynamic entities to hurt.
int Destructible_Damage(gentity *, gentity *, const float *, const float *, int damage, int, int, uint32_t)
{
    return damage;
}
void DynEnt_RadiusDamage(const float *, float, float, const float *, float, float) {}
float Destructible_RadiusDamage(gentity *, const float *, float damage, float, float, int, gentity *) { return damage; }

// STAND-IN(physobjects): there are no dynamic entities to damage.
void DynEnt_ApplyDamage(int, int, const float *, const float *, int, int) {}
// STAND-IN(physobjects): no body-part joints are known yet: a grenade stuck
// to a body hangs on its origin.
void G_HitLocationToJoint(int, uint32_t *joint) { *joint = 0; }

#include "database/db_records.h"

#include <cstring>

namespace
{
// Bodies report the identity orientation until a test sets another.
PhysStandInBodies NewStandInBodies()
{
    PhysStandInBodies bodies{};
    bodies.quat[3] = 1.0f;
    return bodies;
}
PhysStandInBodies standInBodies = NewStandInBodies();
}  // namespace

// STAND-IN(physobjects): the record the stand-in bodies keep.
PhysStandInBodies *Phys_StandInBodies() { return &standInBodies; }

// STAND-IN(physobjects): a unit mass and the neutral scales; only the size and
// surface type are kept.
void Phys_MakeDefaultParams(PhysPreset *out, const float size[3], int surfaceType)
{
    std::memset(out, 0, sizeof(*out));
    out->mass = 1.0f;
    out->bounce = 0.25f;
    out->friction = 1.0f;
    out->bulletForceScale = 1.0f;
    out->explosiveForceScale = 1.0f;
    out->gravityScale = 1.0f;
    standInBodies.defaultParamsMade++;
    std::memcpy(standInBodies.defaultSize, size, sizeof(standInBodies.defaultSize));
    standInBodies.defaultSurfaceType = surfaceType;
}

// STAND-IN(physobjects): no collision geometry is built; the entity stands for it.
const void *G_EntityPhysicsGeometry(gentity *ent, int) { return ent; }

// STAND-IN(physobjects): a numbered body that only records its creation.
int Phys_CreateBodyFromPreset(int, const float position[3], const float quat[4], const float *,
                              const PhysPreset *params, const void *, int entityNum)
{
    if (standInBodies.refuseCreation)
        return 0;
    standInBodies.lastEntityNum = entityNum;
    std::memcpy(standInBodies.lastPosition, position, sizeof(standInBodies.lastPosition));
    std::memcpy(standInBodies.lastQuat, quat, sizeof(standInBodies.lastQuat));
    standInBodies.lastMass = params ? params->mass : 0.0f;
    return ++standInBodies.created;
}

// STAND-IN(physobjects):
void Phys_ClearBodyState(int) { standInBodies.stateClears++; }

// STAND-IN(physobjects): the impulse is recorded, nothing moves.
void Phys_ApplyLaunchImpulse(int, const float point[3], const float dir[3], float magnitude, float forceScale)
{
    standInBodies.impulses++;
    std::memcpy(standInBodies.impulsePoint, point, sizeof(standInBodies.impulsePoint));
    std::memcpy(standInBodies.impulseDir, dir, sizeof(standInBodies.impulseDir));
    standInBodies.impulseMagnitude = magnitude;
    standInBodies.impulseForceScale = forceScale;
}

// STAND-IN(physobjects): every body has the one rest state tests set.
bool Phys_BodyAtRestOrLost(int) { return standInBodies.atRest; }

// STAND-IN(physobjects): every body reports the one transform tests set.
void Phys_GetBodyTransform(int, float position[3], float quat[4])
{
    std::memcpy(position, standInBodies.position, sizeof(standInBodies.position));
    std::memcpy(quat, standInBodies.quat, sizeof(standInBodies.quat));
}

// STAND-IN(physobjects): the release is counted.
void Phys_ReleaseBody(int, int) { standInBodies.released++; }

// STAND-IN(physobjects): the disabled piece names are only listed; no
// destructible has pieces to rebuild.
namespace
{
constexpr int STAND_IN_MAX_DISABLED_PIECES = 64;
uint32_t standInDisabledPieces[STAND_IN_MAX_DISABLED_PIECES];
int standInDisabledPieceCount;
}  // namespace

// STAND-IN(physobjects): see above.
void Destructible_DisablePieces(uint32_t pieceName)
{
    for (int i = 0; i < standInDisabledPieceCount; i++)
    {
        if (standInDisabledPieces[i] == pieceName)
            return;
    }
    if (standInDisabledPieceCount < STAND_IN_MAX_DISABLED_PIECES)
        standInDisabledPieces[standInDisabledPieceCount++] = pieceName;
}

// STAND-IN(physobjects): see above.
void Destructible_EnableAllPieces() { standInDisabledPieceCount = 0; }

// STAND-IN(physobjects): see above.
const uint32_t *Destructible_StandInDisabledPieces(int *count)
{
    *count = standInDisabledPieceCount;
    return standInDisabledPieces;
}

// The body records the constraint sets hold, until the body layer has them.
#include "physobjects/phys_obj_local.h"

// STAND-IN(physobjects): a body record is its simulation body itself.
phys_body *PhysBody_SimBody(PhysBody *body) { return reinterpret_cast<phys_body *>(body); }

// STAND-IN(physobjects): the owner sits at the body's centre of mass.
const phys_frame *PhysBody_LocalFrame(const PhysBody *)
{
    static const phys_frame identity = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {}};
    return &identity;
}

// STAND-IN(physobjects): the simulation body goes back to the world.
void PhysBody_Release(int32_t, PhysBody *body) { phys_world_free_body(reinterpret_cast<phys_body *>(body)); }

// STAND-IN(physobjects): the impulse goes to the simulation body unscaled.
void PhysBody_ApplyImpulse(PhysBody *body, const float point[3], const float impulse[3])
{
    phys_body_apply_impulse(reinterpret_cast<phys_body *>(body), impulse, point, 1.0f);
}

// STAND-IN(physobjects): dynamic entities are not spawned yet: an id names
// model entity id, and every entity rests unturned at the world's origin.
void DynEnt_SplitId(uint32_t id, int32_t *index, int32_t *kind)
{
    *index = static_cast<int32_t>(id);
    *kind = 0;
}

// STAND-IN(physobjects): see above.
const DynEntityPose *DynEnt_GetPose(int32_t, int32_t)
{
    static const DynEntityPose pose = {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}};
    return &pose;
}
