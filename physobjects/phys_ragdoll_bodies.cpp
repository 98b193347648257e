// Ragdoll bodies: the pool of 32 records, their handles and references, and
// the state machine that waits for a skeleton, captures its poses, builds
// the physics, simulates and freezes.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "physics/physics.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"

#include <cstring>

namespace
{
// A record is free when refCount is 0. Its place in the array plus one is its handle, so records
// must not move.
RagdollBody ragdollBodies[RAGDOLL_MAX_BODIES];
bool ragdollPoolReady;
int32_t ragdollInUse;  // records in use found by the last update

int32_t MaxSimulating() { return Dvar_GetInt(ragdoll_dvars.maxSimulating); }

int32_t MaxLife() { return Dvar_GetInt(ragdoll_dvars.maxLife); }

// A skeleton given at allocation wins; otherwise it is looked up afresh on each call, so nothing
// here keeps a pointer to a client entity's skeleton.
const DObj *Skeleton(const RagdollBody *body)
{
    if (body->dobj)
        return static_cast<const DObj *>(body->dobj);
    return DObj_FindForClientEntity(body->objNumber, body->localClient);
}

void ZeroJoints(RagdollBody *body)
{
    for (RagdollJointState &joint : body->joints)
        joint = {};
}

// Wipes the record except for its reference count, so that holders of the handle still own it, and
// its definition index, which LeaveIdle needs. The physics goes first, because the wipe would lose
// the body handles. The object number, skeleton, owner pose and flags are lost and must be set
// again before a restart.
bool EnterIdle(RagdollBody *body, int32_t, int32_t)
{
    ZeroJoints(body);
    Ragdoll_DestroyPhysics(body);
    const int32_t refCount = body->refCount;
    const int32_t defIndex = body->defIndex;
    std::memset(body, 0, sizeof(*body));
    body->refCount = refCount;
    body->defIndex = defIndex;
    return true;
}

// The definition index must be set before the record leaves idle, since the bone and joint counts
// are taken from it here. An index with no definition gives counts of 0.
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
    // The updates that find framesInState at 0, 1, 2 and 3 each look for the model; the one that
    // finds 4 gives up and goes idle.
    if (body->framesInState < 4)
    {
        if (Ragdoll_CheckModel(body))
            Ragdoll_SetState(body, 2);
        return true;
    }
    Com_PrintWarningToChannel(CON_CHANNEL_PHYS, "Ragdoll activation timed out waiting for dobj 0x%x\n",
                              body->dobj ? static_cast<uint32_t>(body->objNumber) : 0u);
    Ragdoll_SetState(body, 0);
    return true;
}

// The first try is made on entry, so Ragdoll_SetState(body, 1) can return with the record already
// in state 2.
bool EnterWaiting(RagdollBody *body, int32_t, int32_t) { return UpdateWaiting(body); }

// Leaving the waiting state binds the skeleton's bones (not when going idle).
bool LeaveWaiting(RagdollBody *body, int32_t, int32_t to) { return to == 0 || Ragdoll_BindBones(body); }

// A skeleton whose owner pose is gone sends the record back to idle.
void CheckModelOrReset(RagdollBody *body)
{
    // A record with no skeleton at all is left as it is.
    if (Skeleton(body) && !body->ownerPose)
        Ragdoll_SetState(body, 0);
}

// Takes two updates as a rule. With steps of 16 ms the first flips currentPose and leaves, and the
// second finds timeInState at 16, stores that as the time between the poses, flips back and starts
// the build. Quick capture does both flips in the first update and calls the gap 1 ms.
void UpdateCapturing(RagdollBody *body)
{
    if (body->framesInState == 0)
    {
        body->currentPose ^= 1;
        CheckModelOrReset(body);
        // The state is tested again because CheckModelOrReset may have sent the record to idle,
        // which also clears its flags.
        if (body->state != 2 || !(body->flags & RAGDOLL_FLAG_QUICK_CAPTURE))
            return;
        body->poseDeltaMs = 1;
    }
    else
    {
        body->poseDeltaMs = body->timeInState;
    }
    body->currentPose ^= 1;
    CheckModelOrReset(body);
    if (body->state == 2)
        Ragdoll_SetState(body, 3);
}

// Whether the bodies placed on the pose lie clear of the world: the root
// bone along its length (either way round), the others from the root to
// their middles; a bone whose middle is behind a wall is pulled back
// towards the root.
bool CheckPlacement(RagdollBody *body)
{
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    const RagdollPoseEntry *pose = Ragdoll_CurrentPose(body);
    const float zero[3] = {0.0f, 0.0f, 0.0f};
    const float *root = pose[0].trans;
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        PhysBody *record = Phys_BodyOfHandle(body->bones[i].body);
        if (!record)
            continue;
        float frame[4];
        if (def->bones[i].flip)
        {
            // A half turn that reverses the first axis, so that axes[0] runs along the bone in the
            // direction its length is measured.
            const float flip[4] = {0.0f, 0.0f, 1.0f, 0.0f};
            Ragdoll_QuatMultiply(pose[i].quat, flip, frame);
        }
        else
        {
            std::memcpy(frame, pose[i].quat, sizeof(frame));
        }
        Math_NormalizeQuat(frame);
        float axes[3][3];
        XModel_QuatAxes(frame, 2.0f, axes);
        const float *start = pose[i].trans;
        const float length = body->bones[i].length;
        TraceResult trace;
        if (i == 0)
        {
            float end[3];
            Math_MultiplyAddVec3(start, length, axes[0], end);
            CM_TraceBox(&trace, start, end, zero, zero, 0, RAGDOLL_TRACE_MASK);
            // One clear direction is enough for the root. If the start is in solid, only the far
            // end has to be free; if the first trace is stopped on its way, the trace back must
            // run its full length.
            if (trace.startSolid)
            {
                CM_TraceBox(&trace, end, start, zero, zero, 0, RAGDOLL_TRACE_MASK);
                if (trace.startSolid)
                    return false;
            }
            else if (trace.fraction < 1.0f)
            {
                CM_TraceBox(&trace, end, start, zero, zero, 0, RAGDOLL_TRACE_MASK);
                if (trace.fraction < 1.0f)
                    return false;
            }
            continue;
        }
        float mid[3];
        Math_MultiplyAddVec3(start, length * 0.5f, axes[0], mid);
        CM_TraceBox(&trace, root, mid, zero, zero, 0, RAGDOLL_TRACE_MASK);
        // These traces all begin at the root's position, so a start in solid rules out the whole
        // placement.
        if (trace.startSolid)
            return false;
        // A blocked bone does not fail the check. With the middle 20 units from the root and a
        // fraction of 0.5, the wall is 10 units away and the body is put at 0.8 * 0.5 * 20 = 8
        // units, short of it.
        if (trace.fraction < 1.0f)
        {
            float toMid[3];
            Math_SubtractVec3(mid, root, toMid);
            float moved[3];
            Math_MultiplyAddVec3(root, 0.8f * trace.fraction, toMid, moved);
            Phys_SetBodyPosition(record, moved);
        }
    }
    return true;
}

// State 3 is passed through within one call: the bodies are built, placed on the current pose,
// given velocities and checked, and the record leaves for 4, or for 0 on failure. A full
// simulation limit turns the 4 into 5.
bool EnterBuilding(RagdollBody *body, int32_t, int32_t)
{
    if (!Ragdoll_BuildPhysics(body))
    {
        // The record is already idle when false is returned, so Ragdoll_SetState does not put the
        // old state back.
        Ragdoll_SetState(body, 0);
        return false;
    }
    Ragdoll_PlaceBodies(body, Ragdoll_CurrentPose(body));
    Ragdoll_SetVelocitiesFromPoses(body);
    const float *root = Ragdoll_CurrentPose(body)[0].trans;
    // Copied before the state changes below, as going idle wipes the record and the root position
    // is still used after them.
    float rootCopy[3];
    Math_CopyVec3(root, rootCopy);
    if (CheckPlacement(body))
    {
        for (int32_t i = 0; i < body->boneCount - 1 && i < RAGDOLL_MAX_BONES; i++)
        {
            if (PhysBody *record = Phys_BodyOfHandle(body->bones[i].body))
                Phys_SetBodyPositionRaised(record, rootCopy);
        }
        if (body->group)
            body->group->flags |= BP_ENTRY_COMPOSE;
        Ragdoll_SetState(body, 4);
    }
    else
    {
        Ragdoll_SetState(body, 0);
    }
    // Going idle has cleared ownerPose, so the offset is stored only for a record that was kept.
    // It is floats 10 to 12 of the owner pose less the root's position.
    if (body->ownerPose)
        Math_SubtractVec3(body->ownerPose + 10, rootCopy, body->rootOffset);
    return true;
}

// The record entering the state is already counted: the limit is on the others.
bool EnterSimulating(RagdollBody *body, int32_t, int32_t)
{
    // With a limit of 16 and sixteen others running the count is 17, and 17 - 1 >= 16 freezes the
    // newcomer at once.
    if (Ragdoll_CountSimulating() - 1 >= MaxSimulating())
    {
        Ragdoll_SetState(body, 5);
        return false;
    }
    return true;
}

// Decides whether a free body has come to an end, then reads the pose back. A body attached to an
// entity skips all the ending tests: it neither ages out nor comes to rest until it is detached.
void UpdateSimulating(RagdollBody *body, int32_t dt)
{
    if (body->attachedEntity == 0)
    {
        int32_t count = 0;
        float verticalSum = 0.0f;
        bool floating = false;
        int32_t latestFloatStart = 0;
        for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
        {
            PhysBody *record = Phys_BodyOfHandle(body->bones[i].body);
            if (!record)
                continue;
            float linear[3];
            Phys_GetBodyVelocity(record, linear, nullptr);
            verticalSum += linear[2];
            count++;
            // While one bone floats, the life and rest clocks stay at zero, so neither can freeze
            // the ragdoll.
            if (PhysBody_IsFloating(record))
            {
                body->timeInState = 0;
                body->restTime = 0;
                if (!floating || PhysBody_GetFloatStartTime(record) > latestFloatStart)
                    latestFloatStart = PhysBody_GetFloatStartTime(record);
                floating = true;
            }
        }
        // The mean over the bones that have a body; the count test keeps the division from a zero
        // count.
        if (count > 0 && verticalSum / static_cast<float>(count) < -1600.0f)
        {
            Ragdoll_SetState(body, 5);
        }
        else if (floating)
        {
            if (body->flags & RAGDOLL_FLAG_FLOAT_RESTART)
                latestFloatStart = Phys_GetTime();
            // All bones get the latest start time, or the present time with the restart flag, so
            // their float times run out together and not bone by bone.
            for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
            {
                if (PhysBody *record = Phys_BodyOfHandle(body->bones[i].body))
                    PhysBody_SetFloatStartTime(record, latestFloatStart);
            }
            body->flags |= RAGDOLL_FLAG_FLOATING;
        }
        else
        {
            body->flags &= ~RAGDOLL_FLAG_FLOATING;
            if (body->timeInState > MaxLife())
            {
                Ragdoll_SetState(body, 5);
            }
            else
            {
                int32_t expired = 0;
                for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
                {
                    const PhysBody *record = Phys_BodyOfHandle(body->bones[i].body);
                    expired += record && PhysBody_FloatTimeExpired(record);
                }
                // More than three quarters of the bodies must have expired: with 12 bodies 9 are
                // too few and 10 are enough. A single update below that starts the rest clock
                // again.
                if (static_cast<float>(expired) <= 0.75f * static_cast<float>(count))
                {
                    body->restTime = 0;
                }
                else
                {
                    body->restTime += dt;
                    // With steps of 50 ms the fifth update reaches 250, which is not yet over the
                    // limit, and the sixth freezes the ragdoll.
                    if (body->restTime > 250)
                        Ragdoll_SetState(body, 5);
                }
            }
        }
    }
    // A ragdoll frozen or reset above has lost its physics, so there is nothing left to read and
    // its last pose stands.
    if (body->state == 4 || body->attachedEntity != 0)
    {
        Ragdoll_ReadBackPose(body);
        Ragdoll_UpdateJointFriction(body);
    }
}

// Unlike idle, this drops only the joints and the physics. The pose, the definition and the
// references stay, so LeaveFrozen can build the bodies again from the last pose.
bool EnterFrozen(RagdollBody *body, int32_t, int32_t)
{
    ZeroJoints(body);
    Ragdoll_DestroyPhysics(body);
    return true;
}

bool LeaveFrozen(RagdollBody *body, int32_t, int32_t to)
{
    if (to <= 1)
        return true;
    // The record is still in state 5 and so is not in the count, which is why nothing is
    // subtracted as in EnterSimulating. The build comes last so that no physics is made when an
    // earlier test refuses; state 2 cannot be reached from here.
    if (!Ragdoll_CheckModel(body) || to <= 2 || Ragdoll_CountSimulating() >= MaxSimulating() ||
        !Ragdoll_BuildPhysics(body))
        return false;
    Ragdoll_PlaceBodies(body, Ragdoll_CurrentPose(body));
    return true;
}

// The states are 0 idle, 1 waiting for the skeleton, 2 capturing, 3 building, 4 simulating and 5
// frozen. Capturing needs no work on entry.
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
    case 5:
        return EnterFrozen(body, from, to);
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
    case 1:
        return LeaveWaiting(body, from, to);
    case 5:
        return LeaveFrozen(body, from, to);
    default:
        return true;
    }
}

// Building has no update because EnterBuilding always moves the record on; idle and frozen records
// have nothing to advance.
void UpdateState(RagdollBody *body, int32_t dt)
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
        UpdateSimulating(body, dt);
        break;
    default:
        break;
    }
}

// Counts from 1, so that the allocators can return 0 for failure: the first record is handle 1.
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

// The order matters. The leave step may refuse while nothing has changed yet. The new state is
// then stored before the entry step, so that the simulating count includes this record and the
// entry step can itself move on to another state. True therefore means that the change was
// accepted, not that the record is still in the state asked for.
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
    // The old state comes back only if the entry step failed without choosing another. A record
    // turned away from 4 by the limit is in 5 by now and stays there.
    if (body->state == state)
        body->state = old;
    return false;
}

// Does nothing until Ragdoll_ResetPoolFlag allows another start. The definitions are marked
// unbound so that their bone names are looked up again as script strings.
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

// Called after a console command changes a definition: records past the waiting state go back to
// it and bind their bones again on the way out.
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

// A frozen record counts too, so this is true in states 4 and 5, while Ragdoll_CountSimulating
// takes 3 and 4.
bool Ragdoll_IsSimulating(int32_t handle)
{
    const RagdollBody *body = handle == -1 ? nullptr : Ragdoll_GetBody(handle);
    return body && body->state > 3;
}

// States 1 to 4: a record still waiting for its skeleton is active, a frozen one is not.
bool Ragdoll_IsActive(int32_t handle)
{
    const RagdollBody *body = Ragdoll_GetBody(handle);
    return body && body->refCount > 0 && body->state >= 1 && body->state <= 4;
}

// Uses definition 1 and returns 0 on failure. The simulation limit is tested before the search for
// a record to share, so at the limit even an extra reference is refused.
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
    // A shared record starts over for all its holders; going idle keeps the reference count, the
    // new reference included.
    if (reset)
        Ragdoll_SetState(body, 0);
    // A shared record that is already under way is handed out as it is.
    if (body->state != 0)
        return Handle(body);
    body->objNumber = objNumber;
    body->defIndex = 1;
    body->localClient = localClient;
    Ragdoll_SetState(body, 1);
    return Handle(body);
}

// For a skeleton that belongs to no client entity, hence object number -1. The skeleton and owner
// pose are kept as pointers, so both must stay valid while the record uses them. No simulation
// limit is applied here; EnterSimulating still applies it later.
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
    // Going idle frees the physics and must come before the count reaches 0, which makes the
    // record free for the next allocation.
    Ragdoll_SetState(body, 0);
    body->refCount = 0;
}

// Runs again after each change of state, so one update can carry a record from waiting through a
// quick capture and the build into its first simulating step. The guard bounds this at 8 passes.
// The counters rise only at the end, so a state's first update sees framesInState at 0.
void Ragdoll_UpdateBody(int32_t dt, RagdollBody *body)
{
    for (int32_t guard = 0; guard < 8; guard++)
    {
        const int32_t before = body->state;
        UpdateState(body, dt);
        if (body->state == before)
            break;
    }
    body->framesInState++;
    body->timeInState += dt;
}

void Ragdoll_Update(int32_t dt)
{
    // Also returns early before the dvars are registered, when the pointer is still null; the
    // in-use count then keeps its last value.
    if (!ragdollPoolReady || !ragdoll_dvars.enable || !ragdoll_dvars.enable->current.enabled)
        return;
    int32_t inUse = 0;
    for (RagdollBody &body : ragdollBodies)
    {
        if (body.refCount > 0)
        {
            inUse++;
            Ragdoll_UpdateBody(dt, &body);
        }
    }
    ragdollInUse = inUse;
}

int32_t Ragdoll_InUseAtLastUpdate() { return ragdollInUse; }

// Going idle clears the flags, so they belong after the allocation. Capturing runs only from the
// update, so a quick-capture flag set right after allocating is in time.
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
    // Stored plus one so that entity 0 can be told from no entity, which is 0.
    body->attachedEntity = entityNum + 1;
    body->attachConstraint = constraint;
}

// Detaches the ragdolls rather than releasing them: the constraint is freed, the references stay,
// and timeInState starts again so that a full life follows from here.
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
