// Ragdoll bodies: the pool of 32 records, their handles and references, and
// the state machine that waits for a skeleton, captures its poses, builds
// the physics, simulates and freezes.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "physics/physics.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"

#include <cstring>

namespace
{
RagdollBody ragdollBodies[RAGDOLL_MAX_BODIES];
bool ragdollPoolReady;

int32_t MaxSimulating() { return ragdoll_dvars.maxSimulating ? ragdoll_dvars.maxSimulating->current.integer : 16; }

const DObj *Skeleton(const RagdollBody *body)
{
    if (body->dobj)
        return static_cast<const DObj *>(body->dobj);
    return DObj_FindForClientEntity(body->objNumber, body->localClient);
}

bool FindBone(const DObj *dobj, uint32_t name)
{
    uint8_t index = 255;
    return DObj_FindBoneIndexCached(dobj, name, &index) && index != 255;
}

// Whether the skeleton has the bones the definition names for its first
// three bones.
bool CheckModel(const RagdollBody *body)
{
    const DObj *dobj = Skeleton(body);
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!dobj || !def)
        return false;
    for (int32_t i = 0; i < 3; i++)
    {
        const RagdollBoneDef &bone = def->bones[i];
        if (!bone.nameId || !FindBone(dobj, bone.nameId))
            return false;
        if (bone.endNameId && !FindBone(dobj, bone.endNameId))
            return false;
    }
    return true;
}

bool EnterIdle(RagdollBody *body, int32_t, int32_t)
{
    const int32_t refCount = body->refCount;
    const int32_t defIndex = body->defIndex;
    std::memset(body, 0, sizeof(*body));
    body->refCount = refCount;
    body->defIndex = defIndex;
    return true;
}

bool LeaveIdle(RagdollBody *body, int32_t, int32_t)
{
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    body->boneCount = def ? def->boneCount : 0;
    body->jointCount = def ? def->jointCount : 0;
    body->pinCount = 0;
    return true;
}

bool UpdateWaiting(RagdollBody *body)
{
    if (body->framesInState < 4)
    {
        if (CheckModel(body))
            Ragdoll_SetState(body, 2);
        return true;
    }
    Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Ragdoll activation timed out waiting for dobj 0x%x\n",
                              body->dobj ? static_cast<uint32_t>(body->objNumber) : 0u);
    Ragdoll_SetState(body, 0);
    return true;
}

bool EnterWaiting(RagdollBody *body, int32_t, int32_t) { return UpdateWaiting(body); }

void UpdateCapturing(RagdollBody *body)
{
    if (body->framesInState == 0)
    {
        if (!(body->flags & 4))
            return;
        body->poseDeltaMs = 1;
    }
    else
    {
        body->poseDeltaMs = body->timeInState;
    }
    Ragdoll_SetState(body, 3);
}

// STAND-IN(physobjects): a ragdoll's bodies, joints and placement checks are
// not built yet: the build fails and the ragdoll goes back to idle.
bool EnterBuilding(RagdollBody *body, int32_t, int32_t)
{
    Ragdoll_SetState(body, 0);
    return false;
}

bool EnterSimulating(RagdollBody *body, int32_t, int32_t)
{
    if (Ragdoll_CountSimulating() >= MaxSimulating())
    {
        Ragdoll_SetState(body, 5);
        return false;
    }
    return true;
}

void UpdateSimulating(RagdollBody *body)
{
    if (ragdoll_dvars.maxLife && body->timeInState > ragdoll_dvars.maxLife->current.integer)
        Ragdoll_SetState(body, 5);
}

bool LeaveFrozen(RagdollBody *, int32_t, int32_t to) { return to <= 1; }

bool EnterState(RagdollBody *body, int32_t from, int32_t to)
{
    switch (to)
    {
    case 0:
        return EnterIdle(body, from, to);
    case 1:
        return EnterWaiting(body, from, to);
    case 3:
        return EnterBuilding(body, from, to);
    case 4:
        return EnterSimulating(body, from, to);
    default:
        return true;
    }
}

bool LeaveState(RagdollBody *body, int32_t from, int32_t to)
{
    switch (from)
    {
    case 0:
        return LeaveIdle(body, from, to);
    case 5:
        return LeaveFrozen(body, from, to);
    default:
        return true;
    }
}

void UpdateState(RagdollBody *body)
{
    switch (body->state)
    {
    case 1:
        UpdateWaiting(body);
        break;
    case 2:
        UpdateCapturing(body);
        break;
    case 4:
        UpdateSimulating(body);
        break;
    default:
        break;
    }
}

int32_t Handle(const RagdollBody *body) { return static_cast<int32_t>(body - ragdollBodies) + 1; }

RagdollBody *FirstFree()
{
    for (RagdollBody &body : ragdollBodies)
    {
        if (body.refCount == 0)
            return &body;
    }
    return nullptr;
}
}  // namespace

RagdollBody *Ragdoll_GetBody(int32_t handle)
{
    if (handle < 1 || handle > RAGDOLL_MAX_BODIES)
        return nullptr;
    return &ragdollBodies[handle - 1];
}

bool Ragdoll_SetState(RagdollBody *body, int32_t state)
{
    const int32_t old = body->state;
    if (state == old)
        return true;
    if (!LeaveState(body, old, state))
        return false;
    body->state = state;
    if (EnterState(body, old, state))
    {
        body->timeInState = 0;
        body->framesInState = 0;
        body->restTime = 0;
        return true;
    }
    if (body->state == state)
        body->state = old;
    return false;
}

void Ragdoll_InitPool()
{
    if (ragdollPoolReady)
        return;
    std::memset(ragdollBodies, 0, sizeof(ragdollBodies));
    for (int32_t i = 0; i < RAGDOLL_DEF_COUNT; i++)
        Ragdoll_Definition(i)->bound = false;
    ragdollPoolReady = true;
}

void Ragdoll_ResetPoolFlag() { ragdollPoolReady = false; }

void Ragdoll_RebuildBodies()
{
    for (RagdollBody &body : ragdollBodies)
    {
        if (body.state > 1)
            Ragdoll_SetState(&body, 1);
    }
}

int32_t Ragdoll_CountSimulating()
{
    int32_t count = 0;
    for (const RagdollBody &body : ragdollBodies)
        count += body.refCount > 0 && (body.state == 3 || body.state == 4);
    return count;
}

bool Ragdoll_IsSimulating(int32_t handle)
{
    const RagdollBody *body = handle == -1 ? nullptr : Ragdoll_GetBody(handle);
    return body && body->state > 3;
}

bool Ragdoll_IsActive(int32_t handle)
{
    const RagdollBody *body = Ragdoll_GetBody(handle);
    return body && body->refCount > 0 && body->state >= 1 && body->state <= 4;
}

int32_t Ragdoll_AllocBody(int32_t localClient, int32_t objNumber, bool reset, bool share)
{
    if (!Ragdoll_BindDefinition(1) || Ragdoll_CountSimulating() >= MaxSimulating())
        return 0;
    RagdollBody *body = nullptr;
    if (share)
    {
        for (RagdollBody &candidate : ragdollBodies)
        {
            if (candidate.refCount > 0 && candidate.objNumber == objNumber)
            {
                body = &candidate;
                body->refCount++;
                break;
            }
        }
    }
    if (!body)
    {
        body = FirstFree();
        if (!body)
        {
            Com_PrintToChannel(CON_CHANNEL_PHYS, "Ragdoll allocation failed, out of ragdoll bodies (obj %d)\n",
                               objNumber);
            return 0;
        }
        std::memset(body, 0, sizeof(*body));
        body->refCount = 1;
    }
    if (reset)
        Ragdoll_SetState(body, 0);
    if (body->state != 0)
        return Handle(body);
    body->objNumber = objNumber;
    body->defIndex = 1;
    body->localClient = localClient;
    Ragdoll_SetState(body, 1);
    return Handle(body);
}

int32_t Ragdoll_AllocBodyForModel(int32_t localClient, int32_t defIndex, const float *ownerPose, const void *dobj)
{
    if (!Ragdoll_BindDefinition(defIndex))
        return 0;
    RagdollBody *body = FirstFree();
    if (!body)
        return 0;
    std::memset(body, 0, sizeof(*body));
    body->refCount = 1;
    body->objNumber = -1;
    body->dobj = dobj;
    body->ownerPose = ownerPose;
    body->localClient = localClient;
    body->defIndex = defIndex;
    Ragdoll_SetState(body, 1);
    return Handle(body);
}

void Ragdoll_Release(int32_t handle)
{
    RagdollBody *body = Ragdoll_GetBody(handle);
    if (!body || body->refCount <= 0)
        return;
    if (body->refCount > 1)
    {
        body->refCount--;
        return;
    }
    Ragdoll_SetState(body, 0);
    body->refCount = 0;
}

void Ragdoll_UpdateBody(int32_t dt, RagdollBody *body)
{
    for (int32_t guard = 0; guard < 8; guard++)
    {
        const int32_t before = body->state;
        UpdateState(body);
        if (body->state == before)
            break;
    }
    body->framesInState++;
    body->timeInState += dt;
}

void Ragdoll_Update(int32_t dt)
{
    if (!ragdollPoolReady || !ragdoll_dvars.enable || !ragdoll_dvars.enable->current.enabled)
        return;
    for (RagdollBody &body : ragdollBodies)
    {
        if (body.refCount > 0)
            Ragdoll_UpdateBody(dt, &body);
    }
}

void Ragdoll_SetFlags(int32_t handle, uint32_t bits, bool on)
{
    RagdollBody *body = Ragdoll_GetBody(handle);
    if (!body)
        return;
    body->flags = on ? (body->flags | bits) : (body->flags & ~bits);
}

void Ragdoll_AttachToEntity(int32_t handle, int32_t entityNum, void *constraint)
{
    RagdollBody *body = Ragdoll_GetBody(handle);
    if (!body)
        return;
    body->attachedEntity = entityNum + 1;
    body->attachConstraint = constraint;
}

void Ragdoll_FreeEntityBodies(int32_t entityNum)
{
    for (RagdollBody &body : ragdollBodies)
    {
        if (body.refCount <= 0 || body.attachedEntity != entityNum + 1)
            continue;
        if (body.attachConstraint)
            phys_world_free_attach_constraint(static_cast<phys_attach_constraint *>(body.attachConstraint));
        body.attachConstraint = nullptr;
        body.attachedEntity = 0;
        body.timeInState = 0;
    }
}

const RagdollDef *Ragdoll_GetDefinition(const RagdollBody *body)
{
    return body ? Ragdoll_Definition(body->defIndex) : nullptr;
}
