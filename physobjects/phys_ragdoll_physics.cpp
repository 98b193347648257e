// Ragdoll physics: one capsule body per definition bone, grouped in the
// broadphase with their self-collision links and joined by hinge joints;
// placing them on a pose, their start velocities from two poses, reading
// the pose back after a step, the joint friction, and the copy of the pose
// into a skeleton's bone matrices.
#include "physobjects/phys_obj_local.h"

#include "animation/animation.h"
#include "database/db_records.h"
#include "universal/com_gamedata.h"
#include "universal/com_print.h"
#include "universal/math_matrix.h"
#include "universal/math_vector.h"
#include "universal/sys_services.h"

#include <cmath>
#include <cstring>

namespace
{
constexpr float RAGDOLL_HALF_PI = 1.5707964f;
constexpr float RAGDOLL_MAX_START_SPEED = 600.0f;
constexpr float RAGDOLL_MAX_START_RISE = 50.0f;
// Upper bound for the settling loop of Ragdoll_PlaceBodies, which ends earlier once the largest
// correction is within the tolerance.
constexpr int32_t RAGDOLL_PLACE_PASSES = 100;
constexpr float RAGDOLL_PLACE_TOLERANCE = 0.00001f;
constexpr uint8_t RAGDOLL_BONE_UNKNOWN = 254;  // a bone cache not looked up yet
// A half turn about z. Multiplied on the right it acts in the bone's own frame, where it reverses
// x and y.
const float kFlipQuat[4] = {0.0f, 0.0f, 1.0f, 0.0f};

// A skeleton set on the body goes before the lookup by object number and client. The lookup may
// find nothing, so callers test for null.
const DObj *Skeleton(const RagdollBody *body)
{
    if (body->dobj)
        return static_cast<const DObj *>(body->dobj);
    return DObj_FindForClientEntity(body->objNumber, body->localClient);
}

// The skeleton bone of a name, or 255.
uint8_t FindBone(const DObj *dobj, uint32_t name)
{
    // Starting from the unknown mark makes the call look the name up rather than take the value as
    // an earlier answer.
    uint8_t index = RAGDOLL_BONE_UNKNOWN;
    if (!name || !DObj_FindBoneIndexCached(dobj, name, &index))
        return DOBJ_BONE_CACHE_ABSENT;
    return index;
}

// The result can be null, since a bone the model lacks has handle 0; callers test it before use.
PhysBody *BoneBody(const RagdollBody *body, int32_t bone) { return Phys_BodyOfHandle(body->bones[bone].body); }

// v placed by the rotation rows: sum of v[i] x rows[i].
void RotateByRows(const float rows[3][3], const float v[3], float out[3])
{
    // out is written while v is still being read, so the two must be different arrays.
    for (int j = 0; j < 3; j++)
        out[j] = v[0] * rows[0][j] + v[1] * rows[1][j] + v[2] * rows[2][j];
}

// The quaternion of rotation rows (the images of the three axes).
void QuatOfRows(const float rows[3][3], float out[4])
{
    // Ragdoll_QuatFromMatrix wants the axis images in columns. Without this transpose the result
    // would be the inverse rotation.
    float columns[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            columns[r][c] = rows[c][r];
    Ragdoll_QuatFromMatrix(columns, out);
    Ragdoll_QuatNormalize(out);
}

// The pose's rotation of a bone, turned by the flip quaternion when the
// definition bone asks for it.
void BoneFrame(const RagdollBoneDef &def, const float quat[4], float out[4])
{
    // The same call serves both directions: Ragdoll_PlaceBodies goes from pose to body with it and
    // Ragdoll_ReadBackPose from body to pose. Two flips multiply to -1, so a round trip returns
    // -q, which is the same rotation with the opposite sign.
    if (def.flip)
        Ragdoll_QuatMultiply(quat, kFlipQuat, out);
    else
        std::memcpy(out, quat, sizeof(float[4]));
}

// The world placement of a skeleton bone's base transform under the owner.
void PlaceBaseBone(const DObj *dobj, int bone, const float ownerQuat[4], const float ownerAxes[3][3],
                   const float origin[3], float position[3], float quat[4])
{
    BoneMatrix base;
    DObj_GetBoneBaseTransform(dobj, bone, &base);
    // quat may be null when the position is enough, as for the end bone of a capsule. The owner's
    // rotation stands on the left, so the base rotation acts first.
    if (quat)
    {
        Ragdoll_QuatMultiply(ownerQuat, base.quat, quat);
        Ragdoll_QuatNormalize(quat);
    }
    float turned[3];
    RotateByRows(ownerAxes, base.trans, turned);
    Math_AddVec3(turned, origin, position);
}

PhysPreset BonePreset(const RagdollBoneDef &def)
{
    PhysPreset preset = {};
    preset.name = "ragdoll_bone";
    preset.mass = def.mass;
    preset.friction = def.friction;
    preset.bounce = 0.0f;
    preset.bulletForceScale = 1.0f;
    preset.explosiveForceScale = 1.0f;
    return preset;
}

// Puts a link for each usable self pair at the front of body->selfPairLinks. It must run before
// GroupBodies, which clears the broadphaseHandle values read here.
void LinkSelfPairs(RagdollBody *body, const RagdollDef *def)
{
    for (int32_t i = 0; i < def->selfPairCount; i++)
    {
        const RagdollSelfPair &pair = def->selfPairs[i];
        if (pair.boneA >= body->boneCount || pair.boneB >= body->boneCount)
            continue;
        PhysBody *a = BoneBody(body, pair.boneA);
        PhysBody *b = BoneBody(body, pair.boneB);
        if (!a || !b || !a->broadphaseHandle || !b->broadphaseHandle)
            continue;
        // Only single instances pair up; a capsule body always has one.
        if (!(a->broadphaseHandle->flags & BP_ENTRY_GEOM) || !(b->broadphaseHandle->flags & BP_ENTRY_GEOM))
            continue;
        // When the links run out the pair is left without one and the build goes on.
        bp_link *link = bp_env_alloc_link();
        if (!link)
            continue;
        link->first = static_cast<bp_geom_inst *>(a->broadphaseHandle);
        link->second = static_cast<bp_geom_inst *>(b->broadphaseHandle);
        link->chain = body->selfPairLinks;
        body->selfPairLinks = link;
    }
}

// The bodies' broadphase instances become the members of one group; a body
// keeps its own instance when there is no group record left.
void GroupBodies(RagdollBody *body)
{
    bp_object *group = bp_env_alloc_object();
    if (!group)
        return;
    group->flags |= BP_ENTRY_RAGDOLL;
    group->members = nullptr;
    group->member_count = 0;
    // The group's mask is gathered from its members below, so it has to start empty.
    group->mask = 0;
    for (int32_t i = 0; i < body->boneCount; i++)
    {
        PhysBody *record = BoneBody(body, i);
        if (!record || !record->broadphaseHandle || !(record->broadphaseHandle->flags & BP_ENTRY_GEOM))
            continue;
        auto *member = static_cast<bp_geom_inst *>(record->broadphaseHandle);
        // The instance must leave the sweep list and the awake list first, because awake_next is
        // reused below as the link of the member chain. Still listed as awake, it would tie the
        // two chains together.
        bp_sap_remove_object(member);
        bp_env_unlist_awake(member);
        member->flags |= BP_ENTRY_MEMBER;
        member->awake_next = group->members;
        group->members = member;
        group->member_count++;
        group->mask |= member->mask;
        // The group owns the instance from here on. Ragdoll_DestroyPhysics frees it through the
        // member chain, so the body must no longer point to it.
        record->broadphaseHandle = nullptr;
    }
    // The group enters the broadphase after its member chain and mask are complete.
    bp_sap_add_box(group);
    body->group = group;
}

// Joins each joint's bone to that bone's parent. Both bodies must exist already, and their present
// placement decides where the joint sits.
void CreateJoints(RagdollBody *body, RagdollDef *def)
{
    for (int32_t k = 0; k < body->jointCount && k < def->jointCount; k++)
    {
        // Cleared before the checks, so a joint that gets skipped stays null; Ragdoll_PlaceBodies
        // and Ragdoll_UpdateJointFriction go by that.
        body->joints[k].joint = nullptr;
        RagdollJointDef &joint = def->joints[k];
        if (joint.bone >= body->boneCount)
            continue;
        PhysBody *child = BoneBody(body, joint.bone);
        const int32_t parent = body->bones[joint.bone].parent;
        if (!child || parent < 0 || parent >= body->boneCount)
            continue;
        PhysBody *parentBody = BoneBody(body, parent);
        if (!parentBody)
            continue;
        // A joint without limits gets one: a turn about the child's z from -90 to 90 degrees,
        // without friction. It is stored in the definition itself, not in a copy.
        if (joint.limitCount == 0)
        {
            joint.limitCount = 1;
            joint.axes[0][0] = 0.0f;
            joint.axes[0][1] = 0.0f;
            joint.axes[0][2] = 1.0f;
            joint.minAngles[0] = -RAGDOLL_HALF_PI;
            joint.maxAngles[0] = RAGDOLL_HALF_PI;
            joint.frictions[0] = 0.0f;
        }
        // The anchor is the origin of the child's transform. The limit axes are given in the
        // child's frame, so they are turned by its rotation rows into world axes.
        float anchor[3];
        float axes[3][3];
        Phys_GetBodyTransformNow(child, anchor, axes);
        float worldAxes[RAGDOLL_MAX_LIMITS][3] = {};
        for (int32_t l = 0; l < joint.limitCount && l < RAGDOLL_MAX_LIMITS; l++)
            RotateByRows(axes, joint.axes[l], worldAxes[l]);
        phys_body *a = PhysBody_SimBody(child);
        phys_body *b = PhysBody_SimBody(parentBody);
        // Type 1 uses the first axis and limit, type 2 hands over the whole set. Any other type
        // leaves the joint null. The limited hinge gets no friction here;
        // Ragdoll_UpdateJointFriction sets its damping.
        if (joint.type == 1)
            body->joints[k].joint = Phys_CreateHingeJoint(a, b, anchor, worldAxes[0], joint.frictions[0] * 15.0f,
                                                          joint.minAngles[0], joint.maxAngles[0]);
        else if (joint.type == 2)
            body->joints[k].joint = Phys_CreateLimitedHingeJoint(a, b, anchor, joint.limitCount, worldAxes,
                                                                 joint.minAngles, joint.maxAngles);
    }
}
}  // namespace

// The low bit of currentPose picks one of two pose buffers, and the other one is the previous
// pose. With currentPose = 5 the current pose is buffer 1 and the previous one buffer 0, so adding
// one swaps their roles.
RagdollPoseEntry *Ragdoll_CurrentPose(RagdollBody *body) { return body->poses[body->currentPose & 1]; }

RagdollPoseEntry *Ragdoll_PreviousPose(RagdollBody *body) { return body->poses[(body->currentPose & 1) ^ 1]; }

// Tells whether the model has the bones a ragdoll cannot do without, and changes nothing in the
// body.
bool Ragdoll_CheckModel(const RagdollBody *body)
{
    const DObj *dobj = Skeleton(body);
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!dobj || !def)
        return false;
    // The first three bones are required, with their end bones where one is named. Later bones may
    // be missing: Ragdoll_BuildPhysics gives those no body.
    for (int32_t i = 0; i < 3; i++)
    {
        const RagdollBoneDef &bone = def->bones[i];
        if (FindBone(dobj, bone.nameId) == DOBJ_BONE_CACHE_ABSENT)
            return false;
        if (bone.endNameId && FindBone(dobj, bone.endNameId) == DOBJ_BONE_CACHE_ABSENT)
            return false;
    }
    for (int32_t i = 0; i < body->pinCount && i < def->pinCount; i++)
    {
        if (FindBone(dobj, def->pins[i].nameId) == DOBJ_BONE_CACHE_ABSENT)
            return false;
    }
    return true;
}

// Stores the skeleton index of each bone and pin. A missing bone is marked absent and tolerated,
// but a missing pin ends the binding with false, and the indices written up to then stay in place.
bool Ragdoll_BindBones(RagdollBody *body)
{
    const DObj *dobj = Skeleton(body);
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!dobj || !def)
        return false;
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        const RagdollBoneDef &boneDef = def->bones[i];
        RagdollBoneState &bone = body->bones[i];
        bone.parent = boneDef.parent;
        bone.skelIndex = FindBone(dobj, boneDef.nameId);
        bone.skelEndIndex = 0;
        if (boneDef.endNameId)
        {
            bone.skelEndIndex = FindBone(dobj, boneDef.endNameId);
            // A bone without its end has no length to build from, so it counts as absent as a
            // whole.
            if (bone.skelEndIndex == DOBJ_BONE_CACHE_ABSENT)
                bone.skelIndex = DOBJ_BONE_CACHE_ABSENT;
        }
    }
    for (int32_t i = 0; i < body->pinCount && i < def->pinCount; i++)
    {
        body->pins[i].skelIndex = FindBone(dobj, def->pins[i].nameId);
        if (body->pins[i].skelIndex == DOBJ_BONE_CACHE_ABSENT)
            return false;
        body->pins[i].bone = def->pins[i].boneIndex;
    }
    // Comes last because the offsets are worked out from the skelIndex values set above.
    Ragdoll_ComputePinOffsets(body);
    return true;
}

// Stores each pin's base transform relative to its ragdoll bone, so that bone transform times
// offset gives the pin's place again.
void Ragdoll_ComputePinOffsets(RagdollBody *body)
{
    const DObj *dobj = Skeleton(body);
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!dobj || !def)
        return;
    for (int32_t i = 0; i < def->pinCount && i < RAGDOLL_MAX_PINS; i++)
    {
        const RagdollPinDef &pin = def->pins[i];
        RagdollPoseEntry &offset = body->pinOffsets[i];
        // The offset starts as identity, and a pin whose bone cannot be found keeps that.
        offset = {};
        offset.quat[3] = 1.0f;
        const uint8_t pinBone = FindBone(dobj, pin.nameId);
        if (pinBone == DOBJ_BONE_CACHE_ABSENT || pin.boneIndex < 0 || pin.boneIndex >= body->boneCount)
            continue;
        const uint8_t ragdollBone = body->bones[pin.boneIndex].skelIndex;
        if (ragdollBone == DOBJ_BONE_CACHE_ABSENT)
            continue;
        BoneMatrix pinBase;
        BoneMatrix boneBase;
        DObj_GetBoneBaseTransform(dobj, pinBone, &pinBase);
        DObj_GetBoneBaseTransform(dobj, ragdollBone, &boneBase);
        float delta[3];
        // The difference is in model axes and has to be turned into the bone's frame. With the
        // bone at (10, 0, 0) turned 90 degrees about z and the pin at (10, 5, 0), delta is (0, 5,
        // 0) and the offset (5, 0, 0).
        Math_SubtractVec3(pinBase.trans, boneBase.trans, delta);
        Ragdoll_RotateVectorInverse(delta, boneBase.quat, offset.trans);
        Ragdoll_QuatConjugateMultiply(boneBase.quat, pinBase.quat, offset.quat);
    }
}

// Builds the bodies from the skeleton's base pose under the owner, then the self-collision links,
// the group and the joints, in that order. False means that no bodies are left: either nothing was
// started or the failed build was taken down again.
bool Ragdoll_BuildPhysics(RagdollBody *body)
{
    const DObj *dobj = Skeleton(body);
    RagdollDef *def = Ragdoll_Definition(body->defIndex);
    // The owner pose places the skeleton: without it there is nothing to build on.
    if (!dobj || !def || !body->ownerPose)
        return false;
    // In the owner pose, floats 10 to 12 are the origin and 13 to 15 the angles.
    const float *origin = body->ownerPose + 10;
    float ownerAxes[3][3];
    Math_AnglesToAxisMatrix(body->ownerPose + 13, ownerAxes);
    float ownerQuat[4];
    QuatOfRows(ownerAxes, ownerQuat);

    // A rebuild after a definition change starts from nothing: the bodies,
    // group and links of the last build are let go first.
    for (RagdollJointState &joint : body->joints)
        joint = {};
    Ragdoll_DestroyPhysics(body);
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        const RagdollBoneDef &boneDef = def->bones[i];
        RagdollBoneState &bone = body->bones[i];
        bone.body = 0;
        bone.parent = boneDef.parent;
        bone.skelIndex = FindBone(dobj, boneDef.nameId);
        // A bone the model lacks keeps handle 0, and the later loops pass over it because it has
        // no body.
        if (bone.skelIndex == DOBJ_BONE_CACHE_ABSENT)
            continue;
        bone.skelEndIndex = 0;
        if (boneDef.endNameId)
        {
            bone.skelEndIndex = FindBone(dobj, boneDef.endNameId);
            if (bone.skelEndIndex == DOBJ_BONE_CACHE_ABSENT)
            {
                bone.skelIndex = DOBJ_BONE_CACHE_ABSENT;
                continue;
            }
        }
        float start[3];
        float frame[4];
        PlaceBaseBone(dobj, bone.skelIndex, ownerQuat, ownerAxes, origin, start, frame);
        // The same turn as in BoneFrame, so that a body starts in the frame Ragdoll_PlaceBodies
        // will use for it.
        if (boneDef.flip)
        {
            float flipped[4];
            Ragdoll_QuatMultiply(frame, kFlipQuat, flipped);
            std::memcpy(frame, flipped, sizeof(frame));
        }
        float end[3];
        // Without an end bone the end is the start, so the length is 0.
        if (boneDef.endNameId)
            PlaceBaseBone(dobj, bone.skelEndIndex, ownerQuat, ownerAxes, origin, end, nullptr);
        else
            Math_CopyVec3(start, end);
        float along[3];
        Math_SubtractVec3(end, start, along);
        bone.length = Math_LengthVec3(along);
        bone.halfExtents[0] = bone.halfExtents[1] = bone.halfExtents[2] = 0.0f;
        float halfLength;
        // Bone 0 has its half length in the z component, the others in x, and bone 3 gets 2 more.
        // For a length of 10 that makes 5 for bones 0 and 1 but 7 for bone 3. bone.length keeps
        // the measured value without the extra.
        if (i == 0)
        {
            bone.halfExtents[2] = bone.length * 0.5f;
            halfLength = bone.halfExtents[2];
        }
        else
        {
            bone.halfExtents[0] = bone.length * 0.5f + (i == 3 ? 2.0f : 0.0f);
            halfLength = bone.halfExtents[0];
        }
        gjk_base_t *shape =
            Phys_CreateAxisCapsuleGeom(bone.halfExtents, boneDef.radius, halfLength, 0, nullptr, 0, false);
        const PhysPreset preset = BonePreset(boneDef);
        const float still[3] = {0.0f, 0.0f, 0.0f};
        PhysBody *record =
            shape ? Phys_CreateBodyFromPreset(RAGDOLL_WORLD_LIST, start, frame, still, &preset, shape, -1) : nullptr;
        // A shape that could not be made ends up here as well. The bodies built so far already
        // have their handles stored, so Ragdoll_DestroyPhysics finds and releases them.
        if (!record)
        {
            Com_PrintWarningToChannel(CON_CHANNEL_CLIENT, "Ragdoll: Failed to create rigid body\n");
            Ragdoll_DestroyPhysics(body);
            return false;
        }
        PhysBody_SetBuoyancyScale(record, boneDef.buoyancy);
        bone.body = Phys_HandleOfBody(record);
    }
    // The lock covers the changes to the broadphase lists. The links come first, because they need
    // the instances that GroupBodies takes away from the bodies.
    Sys_AcquireLock(CRITSECT_PHYSICS);
    LinkSelfPairs(body, def);
    GroupBodies(body);
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    CreateJoints(body, def);
    return true;
}

// Takes down links, group and bodies and clears what pointed to them, so a second call finds no
// group and no handles. It does not touch body->joints, which Ragdoll_BuildPhysics clears itself
// before calling.
void Ragdoll_DestroyPhysics(RagdollBody *body)
{
    Sys_AcquireLock(CRITSECT_PHYSICS);
    // The links point to the members' instances, so they go before the instances do.
    bp_env_free_link_chain(body->selfPairLinks);
    body->selfPairLinks = nullptr;
    if (body->group)
    {
        bp_env_free_geom_chain(body->group->members);
        body->group->members = nullptr;
        bp_sap_remove_object(body->group);
        bp_env_free_object(body->group);
        body->group = nullptr;
    }
    Sys_ReleaseLock(CRITSECT_PHYSICS);
    // Walks the whole array and not just boneCount, so bodies of an earlier definition with more
    // bones are released too.
    for (RagdollBoneState &bone : body->bones)
    {
        if (PhysBody *record = Phys_BodyOfHandle(bone.body))
            Phys_ReleaseBody(RAGDOLL_WORLD_LIST, record);
        bone.body = 0;
    }
}

// Moves each body to its pose entry and then pulls the joints together, since a pose need not fit
// the joints exactly. pose must have an entry for each bone of the body.
void Ragdoll_PlaceBodies(RagdollBody *body, const RagdollPoseEntry *pose)
{
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!def)
        return;
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        PhysBody *record = BoneBody(body, i);
        if (!record)
            continue;
        float frame[4];
        BoneFrame(def->bones[i], pose[i].quat, frame);
        Phys_SetBodyPose(record, pose[i].trans, frame);
    }
    // With no joint there is nothing to pull together, and the bodies stay exactly on the pose.
    bool anyJoint = false;
    for (int32_t k = 0; k < body->jointCount; k++)
        anyJoint = anyJoint || body->joints[k].joint;
    if (!anyJoint)
        return;
    // Moving a body to close one joint can open another joint on the same body, so the pass is
    // repeated. It stops when the largest move of a pass is within the tolerance, or after the
    // last pass.
    for (int32_t pass = 0; pass < RAGDOLL_PLACE_PASSES; pass++)
    {
        float largest = 0.0f;
        for (int32_t k = 0; k < body->jointCount; k++)
        {
            if (!body->joints[k].joint)
                continue;
            const float moved = phys_joint_snap_body_b(body->joints[k].joint);
            largest = moved > largest ? moved : largest;
        }
        if (largest <= RAGDOLL_PLACE_TOLERANCE)
            break;
    }
}

// Gives each body the velocity that would carry it from the previous pose to the current one in
// poseDeltaMs. Both pose buffers must be filled.
void Ragdoll_SetVelocitiesFromPoses(RagdollBody *body)
{
    // Without a time between the poses there is no speed to derive and the division below would
    // fail; the bodies keep their velocities.
    if (body->poseDeltaMs == 0)
        return;
    // Turns a change between the poses into a change per second: 50 ms gives 20.
    const float s = 1000.0f / static_cast<float>(body->poseDeltaMs);
    const float rotScale = Dvar_GetFloat(ragdoll_dvars.rotvelScale);
    const RagdollPoseEntry *current = Ragdoll_CurrentPose(body);
    const RagdollPoseEntry *previous = Ragdoll_PreviousPose(body);
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        PhysBody *record = BoneBody(body, i);
        if (!record)
            continue;
        float now[4];
        float before[4];
        std::memcpy(now, current[i].quat, sizeof(now));
        std::memcpy(before, previous[i].quat, sizeof(before));
        // q and -q are the same rotation. A negative dot product means the signs differ, and the
        // turn would be taken the long way round: 10 degrees would come out as 350.
        if (now[0] * before[0] + now[1] * before[1] + now[2] * before[2] + now[3] * before[3] < 0.0f)
        {
            for (float &c : before)
                c = -c;
        }
        Ragdoll_QuatNormalize(now);
        Ragdoll_QuatNormalize(before);
        float turn[4];
        Ragdoll_QuatMultiplyConjugate(now, before, turn);
        Ragdoll_QuatNormalize(turn);
        // The turn from the previous to the current pose is about a world
        // axis, and the engine keeps angular velocity in world axes: it is
        // set as it is, not turned into the bone's own frame.
        float angular[3];
        Ragdoll_QuatToRotationVector(turn, angular);
        // rotvelScale affects the spin alone; the linear velocity below is not scaled by it.
        Math_ScaleVec3(angular, s * rotScale, angular);
        Phys_SetBodyAngularVelocity(record, angular);

        float linear[3];
        Math_SubtractVec3(current[i].trans, previous[i].trans, linear);
        Math_ScaleVec3(linear, s, linear);
        const float speed = Math_LengthVec3(linear);
        // Scales all three components, so the direction is kept: 40 units in 50 ms are 800 per
        // second, cut to 600.
        if (speed > RAGDOLL_MAX_START_SPEED)
            Math_ScaleVec3(linear, RAGDOLL_MAX_START_SPEED / speed, linear);
        // Limits the upward part after the total speed: (0, 0, 900) becomes (0, 0, 600) and then
        // (0, 0, 50). A downward speed is not limited here.
        if (linear[2] > RAGDOLL_MAX_START_RISE)
            linear[2] = RAGDOLL_MAX_START_RISE;
        Phys_SetBodyLinearVelocity(record, linear);
    }
}

// Overwrites the current pose buffer with the bodies' transforms, in states 3 and 4. An entry
// whose bone has no body keeps what it held.
void Ragdoll_ReadBackPose(RagdollBody *body)
{
    if (body->state != 3 && body->state != 4)
        return;
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!def)
        return;
    RagdollPoseEntry *pose = Ragdoll_CurrentPose(body);
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
    {
        PhysBody *record = BoneBody(body, i);
        if (!record)
            continue;
        // The body's rotation goes through a local so that BoneFrame can take the flip out again
        // before it reaches the pose.
        float quat[4];
        Phys_GetBodyTransform(record, pose[i].trans, quat);
        BoneFrame(def->bones[i], quat, pose[i].quat);
    }
}

// Sets the joint damping from the definition's friction and the time spent in the present state.
// The factor is worked out afresh on each call, so repeated calls do not add up.
void Ragdoll_UpdateJointFriction(RagdollBody *body)
{
    const RagdollDef *def = Ragdoll_Definition(body->defIndex);
    if (!def)
        return;
    const int32_t lerpTime = Dvar_GetInt(ragdoll_dvars.jointlerpTime);
    // The factor grows from 1 to 2 over jointlerpTime and then stays there: 250 of 1000 ms gives
    // 1.25, 3000 ms gives 2. A time of zero or less switches the growth off and leaves 1.
    const float f = lerpTime > 0 ? static_cast<float>(body->timeInState) / static_cast<float>(lerpTime) : 0.0f;
    float factor = f > 0.0f ? 1.0f + (f < 1.0f ? f : 1.0f) : 1.0f;
    // Floating replaces the factor whatever the time, so the joints turn almost freely.
    if (body->flags & RAGDOLL_FLAG_FLOATING)
        factor = 0.01f;
    for (int32_t k = 0; k < body->jointCount && k < def->jointCount; k++)
    {
        phys_hinge_joint *joint = body->joints[k].joint;
        if (!joint)
            continue;
        const RagdollJointDef &jointDef = def->joints[k];
        if (jointDef.type == 1)
            Phys_SetJointDamping(joint, jointDef.frictions[0] * factor);
        else if (jointDef.type == 2)
            Phys_SetJointDampingOfPair(joint, jointDef.frictions[0] * factor, jointDef.frictions[1] * factor);
    }
}

// Copies the translation of bone 0 in the current pose. Below state 3 out is left as it was, so
// the caller must give it a value beforehand.
void Ragdoll_GetBodyOrigin(const RagdollBody *body, float out[3])
{
    if (!body || body->state < 3)
        return;
    Math_CopyVec3(body->poses[body->currentPose & 1][0].trans, out);
}

void Ragdoll_GetOrigin(int32_t handle, float out[3]) { Ragdoll_GetBodyOrigin(Ragdoll_GetBody(handle), out); }

// Searches by the name of the bone's end, not its start, in the ragdolls in use for this object;
// handles count from 1. The first match is returned, and 0 when there is none or the matching bone
// has no body.
PhysObjHandle Ragdoll_GetBoneBody(int32_t objNumber, uint32_t endName)
{
    for (int32_t handle = 1; handle <= RAGDOLL_MAX_BODIES; handle++)
    {
        const RagdollBody *body = Ragdoll_GetBody(handle);
        if (body->refCount <= 0 || body->objNumber != objNumber)
            continue;
        const RagdollDef *def = Ragdoll_Definition(body->defIndex);
        if (!def)
            continue;
        for (int32_t i = 0; i < body->boneCount && i < def->boneCount; i++)
        {
            if (def->bones[i].endNameId == endName)
                return body->bones[i].body;
        }
    }
    return 0;
}

// The root, bone 0, decides for the whole ragdoll. Without a body for it the answer is false.
bool Ragdoll_IsRootFloatingTooLong(const RagdollBody *body)
{
    const PhysBody *root = body ? Phys_BodyOfHandle(body->bones[0].body) : nullptr;
    return root && PhysBody_FloatTimeExpired(root);
}

// Does nothing when the ragdoll, its skeleton or the animation tree is missing.
void Ragdoll_FadeOutAnims(const RagdollBody *body)
{
    const DObj *dobj = body ? Skeleton(body) : nullptr;
    XAnimTree *tree = dobj ? DObj_TreeOf(dobj) : nullptr;
    if (tree)
        XAnim_FadeOutChildren(tree, 0, 0.2f);
}

// The model is checked first because Ragdoll_BindBones overwrites the stored indices as it goes
// and does not restore them on failure.
bool Ragdoll_RebindBones(int32_t handle)
{
    RagdollBody *body = Ragdoll_GetBody(handle);
    if (!body || body->refCount <= 0 || body->state < 2 || !Ragdoll_CheckModel(body))
        return false;
    return Ragdoll_BindBones(body);
}

// Writes the current pose over the skeleton's bone matrices for the bones that the mask selects; a
// null mask selects every bone.
void Ragdoll_CopyPoseToSkeleton(const RagdollOwner *owner, DObj *dobj, const uint32_t *boneMask)
{
    if (!owner || !dobj || !dobj->boneMatrices)
        return;
    // The second handle goes before the first when it is set.
    RagdollBody *body = Ragdoll_GetBody(owner->handles[1] ? owner->handles[1] : owner->handles[0]);
    if (!body || body->refCount <= 0 || body->state < 3)
        return;
    // The server has no view: nothing is subtracted from the translations.
    const float viewOffset[3] = {0.0f, 0.0f, 0.0f};
    const RagdollPoseEntry *pose = Ragdoll_CurrentPose(body);
    auto copy = [&](uint8_t bone, const RagdollPoseEntry &entry) {
        // The range test also stops the absent index 255, provided the skeleton has no more than
        // 255 bones.
        if (bone >= dobj->numBones || (boneMask && !Bones_Test(boneMask, bone)))
            return;
        BoneMatrix &matrix = dobj->boneMatrices[bone];
        std::memcpy(matrix.quat, entry.quat, sizeof(matrix.quat));
        Math_SubtractVec3(entry.trans, viewOffset, matrix.trans);
        const float lengthSq = matrix.quat[0] * matrix.quat[0] + matrix.quat[1] * matrix.quat[1] +
                               matrix.quat[2] * matrix.quat[2] + matrix.quat[3] * matrix.quat[3];
        // transScale is 2 / |q|², which lets a matrix be made without normalizing first: 2 for a
        // unit quaternion, 0.5 for one of length 2. A zero quaternion would divide by zero, so w
        // becomes 1 and the bone has no rotation.
        if (lengthSq == 0.0f)
        {
            matrix.quat[3] = 1.0f;
            matrix.transScale = 2.0f;
        }
        else
        {
            matrix.transScale = 2.0f / lengthSq;
        }
    };
    for (int32_t i = 0; i < body->boneCount && i < RAGDOLL_MAX_BONES; i++)
        copy(body->bones[i].skelIndex, pose[i]);
    // The pins' pose entries follow after RAGDOLL_MAX_BONES bone slots, however many bones are in
    // use. They are copied last, so a pin wins over a bone with the same skeleton index.
    for (int32_t i = 0; i < body->pinCount && i < RAGDOLL_MAX_PINS; i++)
        copy(body->pins[i].skelIndex, pose[RAGDOLL_MAX_BONES + i]);
}
