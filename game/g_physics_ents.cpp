// Entities that hand their motion to the rigid-body physics: body creation
// with the launch force, following the body each frame and coming to rest.
#include "game/g_entity_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "database/db_records.h"
#include "physobjects/physobjects.h"
#include "playersim/playersim.h"
#include "server/server.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cstring>

namespace
{
// The surface type of a model without collision surfaces.
constexpr int DEFAULT_SURFACE_TYPE = 13;

// The cast to unsigned comes before the mask and the shift, so a set sign bit cannot be dragged
// down into the type number.
int SurfaceTypeOfFlags(int surfaceFlags)
{
    return static_cast<int>((static_cast<uint32_t>(surfaceFlags) & SURF_TYPE_MASK) >> SURF_TYPE_SHIFT);
}

// The handle field has three states here: 0 means no body yet or one that came to rest, -1 means
// creation failed, and other values name a body. The result is tested before use, as it may be
// null.
PhysBody *BodyOf(const gentity *ent) { return Phys_BodyOfHandle(ent->physicsBody); }

// The first collision surface speaks for the whole model, even when later surfaces have other
// types.
int ModelSurfaceType(const XModel *model)
{
    return model->numCollSurfs > 0 ? SurfaceTypeOfFlags(model->collSurfs[0].surfFlags) : DEFAULT_SURFACE_TYPE;
}

// The parameters of the entity's body; false (with the warning) when it has no model.
bool BodyParams(gentity *ent, PhysPreset *params)
{
    // Brush models are handled before the model lookup because their size and surface come from
    // the clip model and need no DObj.
    if (ent->classname == scr_const.script_brushmodel)
    {
        const ClipHandle handle = static_cast<ClipHandle>(SV_ClipHandleForEntity(ent));
        float mins[3];
        float maxs[3];
        CM_GetClipModelBounds(handle, mins, maxs);
        float size[3];
        Math_SubtractVec3(maxs, mins, size);
        Phys_PresetFromSurfaceType(params, size, SurfaceTypeOfFlags(CM_GetSubmodelSurfaceFlags(handle)));
        return true;
    }
    const DObj *instance = DObj_FindForServerEntity(ent->s.number);
    const XModel *model = instance && DObj_GetNumModels(instance) > 0 ? DObj_ModelAt(instance, 0) : nullptr;
    if (!model)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_ERROR, "Failed to create physics object for '%s'.  No physics preset.\n",
                                  instance ? DObj_GetRootModelName(instance) : "sbmodel");
        return false;
    }
    // A preset of the root model wins over one derived from size and surface. It is copied, so the
    // caller owns its parameters and can read bulletForceScale later.
    if (const PhysPreset *preset = DObj_GetRootModelPhysPreset(instance))
    {
        *params = *preset;
        return true;
    }
    // Without a preset the bounding box gives the size: mins (-8, -8, 0) and maxs (8, 8, 32) give
    // (16, 16, 32).
    float mins[3];
    float maxs[3];
    DObj_GetRootModelBounds(instance, mins, maxs);
    float size[3];
    Math_SubtractVec3(maxs, mins, size);
    Phys_PresetFromSurfaceType(params, size, ModelSurfaceType(model));
    return true;
}

const char *BodyName(const gentity *ent)
{
    const DObj *instance = DObj_FindForServerEntity(ent->s.number);
    return instance ? DObj_GetRootModelName(instance) : "sbmodel";
}

// Freezes the entity at its current place. The local copies keep the setters' arguments apart from
// the entity fields while those setters run.
void SetStationaryHere(gentity *ent)
{
    float origin[3];
    float angles[3];
    Math_CopyVec3(ent->r.currentOrigin, origin);
    Math_CopyVec3(ent->r.currentAngles, angles);
    G_SetEntityOrigin(ent, origin);
    G_SetEntityAngles(ent, angles);
}
}  // namespace

// Packs a launch into the two trajectories for G_CreateEntityPhysicsBody to unpack: pos holds the
// start and the point of impact, apos the angles and the force.
void G_PhysicsLaunchTrajectories(Trajectory *pos, Trajectory *apos, const float *point, const float *force)
{
    // Where the entity is now, by its old trajectories (whose durations the
    // evaluation reads), becomes the start of the physics flight.
    float here[3];
    // Both evaluations must precede the writes below, which overwrite the bases, deltas and types
    // they depend on.
    BG_EvaluateTrajectory(pos, level.time, here);
    float angles[3];
    BG_EvaluateTrajectory(apos, level.time, angles);
    // Here the duration is a launch counter: the first launch sets 0, and a second one while the
    // type is still TR_PHYSICS_BODY makes it 1.
    if (pos->trType == TR_PHYSICS_BODY)
        pos->trDuration++;
    else
        pos->trDuration = 0;
    pos->trTime = level.time;
    Math_CopyVec3(here, pos->trBase);
    Math_CopyVec3(angles, apos->trBase);
    // The deltas carry the impact point and the force vector, not velocities.
    Math_CopyVec3(point, pos->trDelta);
    Math_CopyVec3(force, apos->trDelta);
    pos->trType = static_cast<TrajectoryType>(TR_PHYSICS_BODY);
    apos->trType = static_cast<TrajectoryType>(TR_PHYSICS_BODY);
}

// The entity's collision geometry: its brush model's brushes or its first
// model's physics pieces (owner word the entity).
gjk_base_t *G_EntityPhysicsGeometry(gentity *ent, int) { return Phys_BuildEntityGeometry(ent, false); }

// Leaves physicsBody as a valid handle or -1, so a failed creation is not retried by
// G_RunPhysicsEntity, which creates a body for 0.
void G_CreateEntityPhysicsBody(gentity *ent)
{
    Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
    float quat[4];
    Math_QuatFromAngles(ent->s.lerp.apos.trBase, quat);
    PhysPreset params{};
    if (!BodyParams(ent, &params))
    {
        ent->physicsBody = -1;
        Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
        return;
    }
    // The physics lock is taken inside the objects lock. Keep this order, as the reverse elsewhere
    // could deadlock.
    Sys_AcquireLock(CRITSECT_PHYSICS);
    const float still[3] = {0.0f, 0.0f, 0.0f};
    gjk_base_t *geometry = G_EntityPhysicsGeometry(ent, 0);
    // Missing geometry becomes a null body, so both failures share the warning path below.
    PhysBody *body =
        geometry ? Phys_CreateBodyFromPreset(0, ent->s.lerp.pos.trBase, quat, still, &params, geometry, ent->s.number)
                 : nullptr;
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    if (!body)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_ERROR, "Failed to create physics object for '%s'.\n", BodyName(ent));
        ent->physicsBody = -1;
    }
    else
    {
        ent->physicsBody = Phys_HandleOfBody(body);
        float dir[3];
        // Splits the stored force into direction and strength: (0, 0, 500) gives (0, 0, 1) and
        // 500.
        const float magnitude = Math_NormalizeVec3(ent->s.lerp.apos.trDelta, dir);
        Phys_ApplyBulletImpulse(body, ent->s.lerp.pos.trDelta, dir, magnitude, params.bulletForceScale);
    }
    Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
}

// A new body is created and followed in the same call, and a failed creation falls through to the
// stationary branch.
void G_RunPhysicsEntity(gentity *ent)
{
    if (ent->physicsBody == 0)
    {
        G_CreateEntityPhysicsBody(ent);
        if (PhysBody *body = BodyOf(ent))
        {
            Phys_ClearBodyState(body);
            // Restarts the launch counter now that the body has been created from the stored
            // launch.
            ent->s.lerp.pos.trDuration = 0;
        }
    }
    if (PhysBody *body = BodyOf(ent))
    {
        float quat[4];
        Sys_AcquireLock(CRITSECT_PHYSICS);
        Phys_GetBodyTransform(body, ent->r.currentOrigin, quat);
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        Math_AnglesFromQuat(quat, ent->r.currentAngles);
        // The final transform is already in currentOrigin and currentAngles, so the body can go
        // and the entity stays where it stopped. Clearing the handle prevents a later lookup of
        // the released body, and another run with 0 would create a new one.
        if (Phys_BodyIsAtRest(body))
        {
            Sys_AcquireLock(CRITSECT_PHYSICS_OBJECTS);
            Phys_ReleaseBody(0, body);
            Sys_ReleaseLock(CRITSECT_PHYSICS_OBJECTS);
            ent->physicsBody = 0;
            SetStationaryHere(ent);
            ent->s.groundEntityNum = ENTITYNUM_WORLD;
        }
    }
    else if (ent->physicsBody == -1)
        SetStationaryHere(ent);
    // Linking comes last so that the world sees the position written by whichever branch ran.
    SV_AddEntityToWorld(ent);
}

// Scans in index order, so the lowest slot wins among duplicates. A name of 0 matches the first
// slot whose targetname is 0.
gentity *G_FindFirstByTargetname(uint32_t name)
{
    for (int i = 0; i < level.num_entities; i++)
    {
        gentity &ent = g_entities[i];
        if (ent.targetname == name)
            return &ent;
    }
    return nullptr;
}

// A rope's map constraint shares the rope's index: the rope that let go of
// an end no longer holds the physics attachment kept with it.
void G_ReleaseRopeAttachConstraints(int ropeIndex) { MapConstraint_FreeAttachment(ropeIndex); }
