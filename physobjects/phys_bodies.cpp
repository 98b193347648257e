// Physics bodies: the game's record of each engine body with its geometry,
// shared by id, registered in the broadphase, dragged every step, and read
// by its owners with interpolation between steps.
#include "physobjects/phys_obj_local.h"

#include "universal/com_math.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstdio>
#include <cstring>

PhysBodyLists physBodies;

// A record of the body pool (its payload is 512 bytes).
static_assert(sizeof(PhysBody) <= 512);

namespace
{
constexpr int32_t PHYS_BODY_GROUP = 3;
constexpr int32_t PHYS_RAGDOLL_BODY_GROUP = 1;
constexpr int32_t PHYS_RAGDOLL_LIST = 2;
constexpr float PHYS_BODY_TUNING = 16.0f;
constexpr float PHYS_ANGULAR_DRAG_LIMIT = 8.0f;
constexpr float PHYS_IMPULSE_SCALE = 0.001f;
constexpr uint32_t PHYS_BODY_GEOM_MASK = 7;
constexpr float PHYS_CHARACTER_RADIUS = 15.0f;
constexpr float PHYS_CHARACTER_HALF_LENGTH = 5.0f;
constexpr float PHYS_CHARACTER_MIDDLE = 45.0f;
constexpr int32_t PHYS_SURFACE_FLESH = 7;
constexpr uint32_t PHYS_GROUP_FLAGS = 2;

// Shape ids key the broadphase's GJK cache: every body shape gets its own.
uint32_t nextShapeId;

void IdentityFrame(phys_frame *frame) { *frame = physIdentityFrame; }

// v placed by the rotation rows: sum of v[i] x rows[i].
void Rotate(const float rows[3][3], const float v[3], float out[3])
{
    float r[3];
    for (int j = 0; j < 3; j++)
        r[j] = v[0] * rows[0][j] + v[1] * rows[1][j] + v[2] * rows[2][j];
    Math_CopyVec3(r, out);
}

// The owner's frame: localFrame applied to the body's current frame.
void OwnerFrame(const PhysBody *record, phys_frame *out)
{
    Phys_MultiplyTransforms(&record->localFrame, phys_body_pose(record->body), out);
}

void AxesFromQuat(const float quat[4], float axes[3][3])
{
    float q[4] = {quat[0], quat[1], quat[2], quat[3]};
    Math_NormalizeQuat(q);
    Math_UnitQuatToMatrix33(q, axes);
}

PhysBody *FindShared(int32_t id)
{
    for (PhysBody *r = physBodies.activeHead; r; r = r->nextActive)
    {
        if (r->id == id)
            return r;
    }
    return nullptr;
}

// A record of the pool on the active list and at the tail of a world list,
// zeroed; null when the pool is empty.
PhysBody *TakeRecord(int world)
{
    auto *record = static_cast<PhysBody *>(PhysPool_Alloc(Phys_GetPool(PHYS_POOL_BODY)));
    if (!record)
        return nullptr;
    std::memset(record, 0, sizeof(*record));
    record->nextActive = physBodies.activeHead;
    if (physBodies.activeHead)
        physBodies.activeHead->prevActive = record;
    physBodies.activeHead = record;
    physBodies.activeCount++;
    PhysWorldList &list = physBodies.worlds[world];
    if (list.tail)
        list.tail->nextInList = record;
    else
        list.head = record;
    list.tail = record;
    list.count++;
    return record;
}

void FillTimers(PhysBody *record)
{
    record->floatStartTime = -1;
    record->nextRippleTime = -1;
    const float silence = Dvar_GetFloat(physGlob.dvars.impactSilenceWindow);
    const float reeval = Dvar_GetFloat(physGlob.dvars.reevalFrequency);
    record->silenceTime = silence + 0.01f;
    record->reevalTime = reeval + 0.01f;
    record->impactFlags = 0;
}

float Gravity() { return Dvar_GetFloat(physGlob.dvars.gravity); }

bp_geom_inst *InstanceFor(PhysBody *record, gjk_base_t *shape)
{
    bp_geom_inst *geom = bp_env_alloc_geom();
    if (!geom)
        return nullptr;
    if (!shape->id)
        shape->id = Phys_NewShapeId();
    geom->owner = record->body;
    geom->pose = phys_body_pose(record->body);
    geom->world = &record->geometryTransform;
    geom->local = &record->localFrame;
    geom->shape = shape;
    geom->shape_id = shape->id;
    geom->flags |= BP_ENTRY_COMPOSE;
    geom->material = BP_BODY_MATERIAL;
    geom->reserved = 0;
    geom->mask = PHYS_BODY_GEOM_MASK;
    shape->world_bounds(&record->geometryTransform, geom->mins, geom->maxs);
    return geom;
}

void UnlinkFromWorldList(int world, PhysBody *record)
{
    if (world < 0 || world >= PHYS_WORLD_LISTS)
        return;
    PhysWorldList &list = physBodies.worlds[world];
    PhysBody *previous = nullptr;
    for (PhysBody *r = list.head; r; previous = r, r = r->nextInList)
    {
        if (r != record)
            continue;
        if (previous)
            previous->nextInList = r->nextInList;
        else
            list.head = r->nextInList;
        if (list.tail == r)
            list.tail = previous;
        list.count--;
        r->nextInList = nullptr;
        return;
    }
}

void ReturnRecord(PhysBody *record)
{
    if (record->prevActive)
        record->prevActive->nextActive = record->nextActive;
    else
        physBodies.activeHead = record->nextActive;
    if (record->nextActive)
        record->nextActive->prevActive = record->prevActive;
    physBodies.activeCount--;
    PhysPool_Free(Phys_GetPool(PHYS_POOL_BODY), record);
}

bool EngineBodiesLeft() { return phys_world_singleton && phys_world_body_count() < Phys_WorldParams().max_bodies; }
}  // namespace

const phys_frame physIdentityFrame = {{{1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}}, {0.0f, 0.0f, 0.0f}};

uint32_t Phys_NewShapeId()
{
    const uint32_t id = (__atomic_add_fetch(&nextShapeId, 1u, __ATOMIC_RELAXED) & 0x3fffffffu);
    return id ? id : Phys_NewShapeId();
}

PhysBody *Phys_BodyOfHandle(PhysObjHandle handle)
{
    if (handle == 0 || handle == -1)
        return nullptr;
    return reinterpret_cast<PhysBody *>(static_cast<uintptr_t>(static_cast<uint32_t>(handle)));
}

PhysObjHandle Phys_HandleOfBody(PhysBody *body)
{
    return static_cast<PhysObjHandle>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(body)));
}

// --- Transform helpers -------------------------------------------------------------------------

void Phys_MultiplyTransforms(const phys_frame *a, const phys_frame *b, phys_frame *out)
{
    phys_frame r;
    for (int k = 0; k < 3; k++)
        Rotate(b->axes, a->axes[k], r.axes[k]);
    Rotate(b->axes, a->position, r.position);
    Math_AddVec3(r.position, b->position, r.position);
    *out = r;
}

void Phys_MultiplyRotations(const float a[3][4], const float b[3][4], float out[3][4])
{
    float r[3][4] = {};
    for (int k = 0; k < 3; k++)
    {
        for (int j = 0; j < 3; j++)
            r[k][j] = a[k][0] * b[0][j] + a[k][1] * b[1][j] + a[k][2] * b[2][j];
    }
    std::memcpy(out, r, sizeof(r));
}

void Phys_InvertTransform(const phys_frame *in, phys_frame *out)
{
    phys_frame r;
    for (int k = 0; k < 3; k++)
    {
        for (int j = 0; j < 3; j++)
            r.axes[k][j] = in->axes[j][k];
    }
    Rotate(r.axes, in->position, r.position);
    Math_ScaleVec3(r.position, -1.0f, r.position);
    *out = r;
}

void PhysBody_UpdateGeometryTransform(PhysBody *body)
{
    OwnerFrame(body, &body->geometryTransform);
    if (body->geometry)
        body->geometry->update_world_bounds(&body->geometryTransform);
}

gjk_base_t *Phys_CreateBoundsGeometry(const float mins[3], const float maxs[3], void *owner, int surfaceType)
{
    bool flat = false;
    for (int j = 0; j < 3; j++)
        flat = flat || mins[j] == maxs[j];
    static const float smallMins[3] = {-5.0f, -5.0f, -5.0f};
    static const float smallMaxs[3] = {5.0f, 5.0f, 5.0f};
    return Phys_CreateBoxGeomFromBounds(flat ? smallMins : mins, flat ? smallMaxs : maxs, owner, surfaceType, false);
}

// --- Creation and release ------------------------------------------------------------------------

PhysBody *Phys_AcquireBody(int world, const PhysBodyParams *params, gjk_base_t *geometry)
{
    if (world < 0 || world >= PHYS_WORLD_LISTS || !params)
    {
        Phys_ReleaseGeom(geometry);
        return nullptr;
    }
    Sys_AcquireLock(CRITSECT_PHYSICS);
    if (params->id != -1)
    {
        if (PhysBody *shared = FindShared(params->id))
        {
            Phys_ReleaseGeom(geometry);
            shared->refCount++;
            Sys_ReleaseLock(CRITSECT_PHYSICS);
            return shared;
        }
    }
    phys_body *body = EngineBodiesLeft() ? phys_world_alloc_body() : nullptr;
    if (!body)
    {
        Phys_ReleaseGeom(geometry);
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Maximum number of physics bodies exceeded\n");
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return nullptr;
    }
    std::memset(body, 0, sizeof(phys_body));
    PhysBody *record = TakeRecord(world);
    if (!record)
    {
        Phys_ReleaseGeom(geometry);
        phys_world_free_body(body);
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Maximum number of Phys User Data exceeded\n");
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return nullptr;
    }
    Sys_ReleaseLock(CRITSECT_PHYSICS);

    const float mass = params->mass > 0.0f ? params->mass : PHYS_IMPULSE_SCALE;
    const float inertia[3] = {1.5f * mass, 1.5f * mass, 1.5f * mass};
    const int32_t group = world == PHYS_RAGDOLL_LIST ? PHYS_RAGDOLL_BODY_GROUP : PHYS_BODY_GROUP;
    record->geometry = geometry;
    float centre[3] = {0.0f, 0.0f, 0.0f};
    if (geometry)
    {
        geometry->compute_local_bounds();
        for (int j = 0; j < 3; j++)
            centre[j] = 0.5f * (geometry->localMins[j] + geometry->localMaxs[j]);
    }
    IdentityFrame(&record->localFrame);
    Math_ScaleVec3(centre, -1.0f, record->localFrame.position);
    phys_frame pose;
    std::memcpy(pose.axes, params->axes, sizeof(pose.axes));
    Rotate(pose.axes, centre, pose.position);
    Math_AddVec3(pose.position, params->position, pose.position);
    phys_body_init(body, mass, inertia, &pose, params->velocity, params->angularVelocity, group);
    body->gravity[0] = 0.0f;
    body->gravity[1] = 0.0f;
    body->gravity[2] = Gravity();
    body->max_angular_speed = PHYS_BODY_TUNING;

    record->body = body;
    Math_CopyVec3(params->position, record->lastPosition);
    std::memcpy(record->lastAxis, params->axes, sizeof(record->lastAxis));
    record->friction = params->friction;
    record->bounce = params->bounce;
    record->presetKind = params->presetKind;
    record->mass = params->mass;
    record->id = params->id;
    record->buoyancy = params->buoyancy;
    record->floatCounter = params->floatCounter;
    record->refCount = 1;
    FillTimers(record);
    Phys_RefreshBodyGeometry(record->body, record->geometry, &record->localFrame, &record->geometryTransform);
    if (!Phys_RegisterBodyInBroadphase(record))
    {
        // The broadphase has no entry left for the body's pieces: refused.
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Maximum number of physics bodies exceeded\n");
        Phys_ReleaseBody(world, record);
        return nullptr;
    }
    return record;
}

PhysBody *Phys_CreateBodyFromPreset(int world, const float position[3], const float quat[4], const float velocity[3],
                                    const PhysPreset *preset, gjk_base_t *geometry, int id)
{
    PhysBodyParams params = {};
    Math_CopyVec3(position, params.position);
    AxesFromQuat(quat, params.axes);
    if (velocity)
        Math_CopyVec3(velocity, params.velocity);
    if (preset)
    {
        params.mass = preset->mass;
        params.friction = preset->friction;
        params.bounce = preset->bounce;
        params.presetKind = preset->bodyTag;
    }
    params.creationTime = physGlob.lastStepTime;
    params.id = id;
    params.floatCounter = 0;
    const bool floats = preset && preset->canFloat != 0;
    params.buoyancy = Math_TruncateToInt(Gravity() * (floats ? -1.1f : -0.9f));
    return Phys_AcquireBody(world, &params, geometry);
}

void Phys_UnregisterBodyFromBroadphase(PhysBody *body)
{
    bp_entry *handle = body->broadphaseHandle;
    if (!handle)
        return;
    bp_sap_remove_object(handle);
    if (handle->flags & BP_ENTRY_GEOM)
    {
        bp_env_free_geom(static_cast<bp_geom_inst *>(handle));
    }
    else
    {
        auto *group = static_cast<bp_object *>(handle);
        bp_env_free_geom_chain(group->members);
        group->members = nullptr;
        bp_env_free_object(group);
    }
    body->broadphaseHandle = nullptr;
}

void Phys_ReleaseBody(int world, PhysBody *record)
{
    if (!record)
        return;
    Sys_AcquireLock(CRITSECT_PHYSICS);
    // A record released once too often is already back in its pool.
    if (record->refCount <= 0)
    {
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return;
    }
    if (record->refCount-- >= 2)
    {
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return;
    }
    Phys_UnregisterBodyFromBroadphase(record);
    if (record->body)
    {
        if (record->body->flags & PHYS_BODY_FRAMED)
        {
            for (PhysBody *&slot : physBodies.characterSlots)
            {
                if (slot == record)
                    slot = nullptr;
            }
            phys_world_free_framed_body(static_cast<phys_framed_body *>(record->body));
        }
        else
        {
            phys_world_free_body(record->body);
        }
        record->body = nullptr;
    }
    Phys_ReleaseGeom(record->geometry);
    record->geometry = nullptr;
    UnlinkFromWorldList(world, record);
    ReturnRecord(record);
    Sys_ReleaseLock(CRITSECT_PHYSICS);
}

bool Phys_RegisterBodyInBroadphase(PhysBody *record)
{
    gjk_base_t *shape = record->geometry;
    if (!shape || !record->body)
        return true;
    bp_entry *handle = nullptr;
    if (shape->shape_type() != GJK_SHAPE_GEOM_LIST)
    {
        bp_geom_inst *geom = InstanceFor(record, shape);
        if (!geom)
            return false;
        if (record->body->flags & PHYS_BODY_FRAMED)
            geom->mask &= ~1u;
        handle = geom;
    }
    else
    {
        auto *list = static_cast<gjk_geom_list_t *>(shape);
        bp_geom_inst *first = nullptr;
        int32_t count = 0;
        bp_geom_inst *instances[64];
        for (gjk_base_t *child = list->firstChild; child && count < 64; child = child->next)
        {
            bp_geom_inst *geom = InstanceFor(record, child);
            if (!geom)
            {
                // A body missing some of its pieces would fall through the
                // world where they are: it is refused whole.
                for (int32_t i = 0; i < count; i++)
                    bp_env_free_geom(instances[i]);
                return false;
            }
            instances[count++] = geom;
            first = first ? first : geom;
        }
        if (count == 1)
        {
            handle = first;
        }
        else
        {
            bp_object *group = bp_env_alloc_object();
            if (!group)
            {
                for (int32_t i = 0; i < count; i++)
                    bp_env_free_geom(instances[i]);
                return false;
            }
            group->flags |= PHYS_GROUP_FLAGS;
            group->members = nullptr;
            for (int32_t i = count - 1; i >= 0; i--)
            {
                bp_geom_inst *geom = instances[i];
                bp_env_unlist_awake(geom);
                geom->flags |= BP_ENTRY_MEMBER;
                geom->awake_next = group->members;
                group->members = geom;
                group->member_count++;
                group->mask |= geom->mask;
            }
            handle = group;
        }
    }
    // Without a sweep-and-prune box (all taken) it still meets the world
    // through the terrain query.
    bp_sap_add_box(handle);
    record->broadphaseHandle = handle;
    return true;
}

PhysBody *Phys_CreateCharacterBody(const float position[3], int id)
{
    Sys_AcquireLock(CRITSECT_PHYSICS);
    if (PhysBody *shared = FindShared(id))
    {
        shared->refCount++;
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return shared;
    }
    phys_framed_body *body = phys_world_framed_body_count() < Phys_WorldParams().max_framed_bodies
                                 ? phys_world_alloc_framed_body()
                                 : nullptr;
    if (!body)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Maximum number of physics bodies exceeded \n");
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return nullptr;
    }
    PhysBody *record = TakeRecord(0);
    if (!record)
    {
        phys_world_free_framed_body(body);
        Sys_ReleaseLock(CRITSECT_PHYSICS);
        return nullptr;
    }
    const float middle[3] = {0.0f, 0.0f, PHYS_CHARACTER_MIDDLE};
    record->geometry = Phys_CreateAxisCapsuleGeom(middle, PHYS_CHARACTER_RADIUS, PHYS_CHARACTER_HALF_LENGTH, 2, record,
                                                  PHYS_SURFACE_FLESH, false);
    float centre[3] = {0.0f, 0.0f, 0.0f};
    if (record->geometry)
    {
        record->geometry->compute_local_bounds();
        for (int j = 0; j < 3; j++)
            centre[j] = 0.5f * (record->geometry->localMins[j] + record->geometry->localMaxs[j]);
    }
    IdentityFrame(&record->localFrame);
    Math_ScaleVec3(centre, -1.0f, record->localFrame.position);
    FillTimers(record);
    phys_frame frame;
    IdentityFrame(&frame);
    Math_AddVec3(position, centre, frame.position);
    phys_framed_body_init(body, &frame);
    body->flags |= PHYS_BODY_NO_SLEEP;
    record->body = body;
    Math_CopyVec3(position, record->lastPosition);
    std::memcpy(record->lastAxis, frame.axes, sizeof(record->lastAxis));
    record->refCount = 1;
    record->id = id;
    // A framed body has no mass: only its geometry's bounds are refreshed.
    OwnerFrame(record, &record->geometryTransform);
    if (record->geometry)
        record->geometry->update_world_bounds(&record->geometryTransform);
    for (PhysBody *&slot : physBodies.characterSlots)
    {
        if (!slot)
        {
            slot = record;
            break;
        }
    }
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    return record;
}

// --- The step -------------------------------------------------------------------------------------

void Phys_UpdateBody(PhysBody *record, float seconds)
{
    static bool prefetchNoted = false;
    if (seconds > PHYS_MAX_STEP)
        seconds = PHYS_MAX_STEP;
    if (!prefetchNoted)
    {
        prefetchNoted = true;
        std::fputs("STUBBED: missing prefetch\n", stderr);
    }
    phys_body *body = record->body;
    if (!body)
        return;
    phys_frame owner;
    OwnerFrame(record, &owner);
    Math_CopyVec3(owner.position, record->lastPosition);
    std::memcpy(record->lastAxis, owner.axes, sizeof(record->lastAxis));
    if (body->flags & PHYS_BODY_FRAMED)
    {
        Phys_UpdateKinematicFloat(body);
        return;
    }

    const float linearDrag = Dvar_GetFloat(physGlob.dvars.dragLinear);
    const float angularDrag = Dvar_GetFloat(physGlob.dvars.dragAngular);
    Math_MultiplyAddVec3(body->force, -(seconds * linearDrag * record->mass), body->velocity, body->force);

    float w[3];
    Math_CopyVec3(body->angular_velocity, w);
    const float length = Math_LengthVec3(w);
    if (length > PHYS_ANGULAR_DRAG_LIMIT)
        Math_ScaleVec3(w, PHYS_ANGULAR_DRAG_LIMIT / length, w);
    // World inertia x w: into the body's axes, scaled by each axis' inertia, back.
    float momentum[3] = {0.0f, 0.0f, 0.0f};
    for (int k = 0; k < 3; k++)
    {
        const float along = Math_DotVec3(body->axes[k], w);
        const float inertia = body->inverse_inertia[k] > 0.0f ? 1.0f / body->inverse_inertia[k] : 0.0f;
        Math_MultiplyAddVec3(momentum, along * inertia, body->axes[k], momentum);
    }
    Math_MultiplyAddVec3(body->torque, -(seconds * angularDrag), momentum, body->torque);

    if (!record->vehicle)
        Phys_UpdateBodyBuoyancy(body, seconds, record);
    else if (const PhysVehicleTuning *tuning = record->vehicle->tuning)
        Phys_ApplyVehicleBuoyancy(body, seconds, tuning->buoyancyboxMin, tuning->buoyancyboxMax);

    record->silenceTime += seconds;
    record->reevalTime += seconds;
    Phys_TickImpactReeval(record);
}

void Phys_UpdateActiveBodies(float seconds)
{
    for (PhysBody *record = physBodies.activeHead; record; record = record->nextActive)
        Phys_UpdateBody(record, seconds);
}

// --- Reading and driving a body --------------------------------------------------------------------

void Phys_GetBodyTransformNow(PhysBody *body, float position[3], float axes[3][3])
{
    phys_frame owner;
    OwnerFrame(body, &owner);
    Math_CopyVec3(owner.position, position);
    std::memcpy(axes, owner.axes, sizeof(owner.axes));
}

void Phys_GetBodyTransform(PhysBody *body, float position[3], float quat[4])
{
    phys_frame owner;
    OwnerFrame(body, &owner);
    const int32_t increment = Dvar_GetInt(physGlob.dvars.msecStep);
    if (increment <= 0)
    {
        Math_CopyVec3(owner.position, position);
        Math_QuatFromAxis(owner.axes, quat);
        return;
    }
    const float f = physGlob.lerpFraction;
    for (int j = 0; j < 3; j++)
        position[j] = body->lastPosition[j] + f * (owner.position[j] - body->lastPosition[j]);
    float previous[4];
    float current[4];
    Math_QuatFromAxis(body->lastAxis, previous);
    Math_QuatFromAxis(owner.axes, current);
    Math_LerpQuat(previous, current, f, quat);
    Math_NormalizeQuat(quat);
}

int32_t Phys_GetBodyCachedTransform(PhysBody *body, float position[3], float axes[3][3])
{
    Math_CopyVec3(body->lastPosition, position);
    std::memcpy(axes, body->lastAxis, sizeof(body->lastAxis));
    return physGlob.prevStepTime;
}

void Phys_GetBodyParams(PhysBody *body, PhysBodyParams *out)
{
    std::memset(out, 0, sizeof(*out));
    Phys_GetBodyTransformNow(body, out->position, out->axes);
    Math_CopyVec3(body->body->velocity, out->velocity);
    Math_CopyVec3(body->body->angular_velocity, out->angularVelocity);
    out->mass = body->mass;
    out->friction = body->friction;
    out->bounce = body->bounce;
    out->creationTime = physGlob.lastStepTime;
    out->presetKind = body->presetKind;
    out->id = body->id;
    out->buoyancy = body->buoyancy;
    out->floatCounter = body->floatCounter;
}

void Phys_GetBodyPosition(PhysBody *body, float position[3]) { Math_CopyVec3(body->body->position, position); }

void Phys_GetBodyVelocity(PhysBody *body, float linear[3], float angular[3])
{
    if (linear)
        Math_CopyVec3(body->body->velocity, linear);
    if (angular)
        Math_CopyVec3(body->body->angular_velocity, angular);
}

void Phys_SetBodyLinearVelocity(PhysBody *body, const float velocity[3])
{
    Math_CopyVec3(velocity, body->body->velocity);
}

void Phys_SetBodyAngularVelocity(PhysBody *body, const float velocity[3])
{
    Math_CopyVec3(velocity, body->body->angular_velocity);
}

void Phys_SetBodyAngularVelocityFromAngles(PhysBody *body, const float rates[3])
{
    const float velocity[3] = {rates[2], rates[0], rates[1]};
    Phys_SetBodyAngularVelocity(body, velocity);
}

void Phys_ApplyImpulse(PhysBody *body, const float point[3], const float impulse[3])
{
    float scaled[3];
    Math_ScaleVec3(impulse, PHYS_IMPULSE_SCALE, scaled);
    phys_body_apply_impulse(body->body, scaled, point, 1.0f);
}

void Phys_AddAngularImpulse(PhysBody *body, const float impulse[3])
{
    Math_MultiplyAddVec3(body->body->torque, PHYS_IMPULSE_SCALE, impulse, body->body->torque);
}

void Phys_ApplyBulletImpulse(PhysBody *body, const float point[3], const float dir[3], float magnitude,
                             float forceScale)
{
    const float spin = Dvar_GetFloat(physGlob.dvars.bulletSpinScale);
    const float upBias = Dvar_GetFloat(physGlob.dvars.bulletUpBias);
    float arm[3];
    Math_SubtractVec3(point, body->body->position, arm);
    float at[3];
    Math_MultiplyAddVec3(point, spin, arm, at);
    float d[3] = {dir[0], dir[1], dir[2] + upBias};
    const float length = Math_LengthVec3(d);
    if (length > 0.0f)
        Math_ScaleVec3(d, 1.0f / length, d);
    float impulse[3];
    Math_ScaleVec3(d, magnitude * forceScale, impulse);
    Phys_ApplyImpulse(body, at, impulse);
}

void Phys_SetBodyPose(PhysBody *body, const float position[3], const float quat[4])
{
    float axes[3][3];
    AxesFromQuat(quat, axes);
    float offset[3];
    Rotate(axes, body->localFrame.position, offset);
    float centre[3];
    Math_SubtractVec3(position, offset, centre);
    Math_CopyVec3(centre, body->lastPosition);
    std::memcpy(body->lastAxis, axes, sizeof(axes));
    Math_CopyVec3(centre, body->body->position);
    std::memcpy(body->body->axes, axes, sizeof(axes));
    Math_CopyVec3(centre, body->body->sweep_start);
}

void Phys_SetBodyPosition(PhysBody *body, const float position[3])
{
    float centre[3];
    Math_AddVec3(position, body->localFrame.position, centre);
    Math_CopyVec3(centre, body->body->position);
    Math_CopyVec3(centre, body->body->sweep_start);
    Math_CopyVec3(position, body->lastPosition);
}

void Phys_SetBodyPositionRaised(PhysBody *body, const float position[3])
{
    const float raised[3] = {position[0], position[1], position[2] + 6.0f};
    Math_AddVec3(raised, body->localFrame.position, body->body->sweep_start);
    Math_CopyVec3(position, body->lastPosition);
}

void Phys_SetFramedBodyPosition(PhysBody *body, const float position[3])
{
    if (!(body->body->flags & PHYS_BODY_FRAMED))
        return;
    auto *framed = static_cast<phys_framed_body *>(body->body);
    phys_frame frame;
    IdentityFrame(&frame);
    Math_SubtractVec3(position, body->localFrame.position, frame.position);
    framed->own_frame = frame;
    phys_framed_body_set_frame(framed, &framed->own_frame);
}

bool Phys_BodyIsAtRest(PhysBody *body)
{
    return (body->body->flags & PHYS_BODY_ASLEEP) || body->body->position[2] < PHYS_LOST_HEIGHT;
}

bool Phys_BodyIsDisabled(PhysBody *body)
{
    return (body->body->flags & PHYS_BODY_RESTING) || body->body->position[2] < PHYS_LOST_HEIGHT;
}

void Phys_ClearBodyState(PhysBody *body) { body->impactFlags = 0; }

PhysBody *Phys_BodyOfEngineBody(const phys_body *body)
{
    if (!body)
        return nullptr;
    for (PhysBody *r = physBodies.activeHead; r; r = r->nextActive)
    {
        if (r->body == body)
            return r;
    }
    return nullptr;
}

// --- Save and restore ------------------------------------------------------------------------------

void Phys_SaveBody(PhysBody *body, MemFile *file)
{
    PhysBodyParams params;
    Phys_GetBodyParams(body, &params);
    MemFile_WriteData(file, sizeof(params), &params);
}

PhysBody *Phys_RestoreBody(int world, MemFile *file, gjk_base_t *geometry)
{
    PhysBodyParams params;
    MemFile_ReadData(file, sizeof(params), &params);
    return Phys_AcquireBody(world, &params, geometry);
}

phys_body *PhysBody_SimBody(PhysBody *body) { return body->body; }

void Phys_SetBodyVehicle(PhysBody *body, PhysVehicle *vehicle)
{
    if (body)
        body->vehicle = vehicle;
}

const phys_frame *PhysBody_LocalFrame(const PhysBody *body) { return &body->localFrame; }

void PhysBody_Release(int32_t worldList, PhysBody *body) { Phys_ReleaseBody(worldList, body); }

void PhysBody_ApplyImpulse(PhysBody *body, const float point[3], const float impulse[3])
{
    Phys_ApplyImpulse(body, point, impulse);
}

int32_t Phys_BodiesInUse()
{
    Sys_AcquireLock(CRITSECT_PHYSICS);
    const int32_t count = physBodies.activeCount;
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    return count;
}
