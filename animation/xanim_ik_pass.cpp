// The IK pass: reads the IK bones out of an instance's skeleton (relative
// to the root in the early pass, composed over non-IK parents in the late
// one), lets the body solve bend the work pose, and writes the change back
// as deltas onto the skeleton.
#include "animation/xanim_local.h"

#include "universal/com_compiledout.h"
#include "universal/math_matrix.h"

#include <cmath>
#include <cstring>

namespace
{
// Root bones come first and have no entry in parentList, which is indexed by bone - numRootBones.
// This test therefore has to come before a lookup there.
bool IK_IsRootBoneOf(const XModel *model, int bone) { return bone < model->numRootBones; }

// Mode 0 takes the skeleton's matrices as sharing one space and divides the root out of them. The
// other mode takes them as relative to their parents. Bone 0 is saved first in both, because the
// late pass overwrites it below.
void IK_ReadDObjPose(IKState *state, int mode)
{
    const DObj *dobj = state->dobj;
    BoneMatrix *matrices = dobj->boneMatrices;
    const XModel *root = dobj->models[0];
    std::memcpy(state->rootTrans, matrices[0].trans, sizeof(state->rootTrans));
    std::memcpy(state->rootQuat, matrices[0].quat, sizeof(state->rootQuat));
    if (mode == 0)
    {
        // A root of nothing but zeros would convert to identity, so the bones are then taken over
        // unchanged and inverseRoot stays unset.
        bool any = false;
        for (int c = 0; c < 3; c++)
            any = any || state->rootTrans[c] != 0.0f;
        for (int c = 0; c < 4; c++)
            any = any || state->rootQuat[c] != 0.0f;
        IKMatrix inverseRoot;
        if (any)
        {
            IKMatrix rootMatrix;
            IK_MatFromBone(matrices[0], rootMatrix);
            IK_MatInverse(rootMatrix, inverseRoot);
        }
        for (int i = 0; i < IK_BONE_COUNT; i++)
        {
            IKMatrix bone;
            IK_MatFromBone(matrices[state->boneIndex[i]], bone);
            if (any)
                IK_MatMul(bone, inverseRoot, state->inputPose[i]);
            else
                state->inputPose[i] = bone;
        }
        return;
    }

    // The late pass solves with the root at identity, so the pose does not depend on where the
    // root stands. IK_WritePose multiplies the saved root back in.
    matrices[0] = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
    for (int b = 0; b < root->numBones; b++)
    {
        if (Bones_Test(dobj->localDoneBits, b))
            DObj_SetTransScale(matrices[b]);
    }
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        int cur = state->boneIndex[i];
        BoneMatrix result = matrices[cur];
        if (!IK_IsRootBoneOf(root, cur))
        {
            // Climbs until the next parent is an IK bone or a root bone. What remains in result is
            // the bone relative to that parent, which is the form inputPose needs.
            for (;;)
            {
                const int local = cur - root->numRootBones;
                // parentList holds the distance back to the parent, not its index: bone 12 with an
                // entry of 3 has parent 9.
                const int parent = cur - root->parentList[local];
                if (state->dobjToIK[parent] || IK_IsRootBoneOf(root, parent))
                    break;
                // Compose with the non-IK parent: the child's base translation
                // added and turned by the parent, the parent's translation added.
                float offset[3];
                for (int c = 0; c < 3; c++)
                    offset[c] = result.trans[c] + (root->boneTrans ? root->boneTrans[local][c] : 0.0f);
                const BoneMatrix &p = matrices[parent];
                IKMatrix pm;
                IK_MatFromBone(p, pm);
                for (int c = 0; c < 3; c++)
                    result.trans[c] =
                        p.trans[c] + offset[0] * pm.m[0][c] + offset[1] * pm.m[1][c] + offset[2] * pm.m[2][c];
                float quat[4];
                XAnim_QuatProduct(p.quat, result.quat, quat);
                std::memcpy(result.quat, quat, sizeof(quat));
                cur = parent;
            }
            // Inside the loop a bone's base translation is added when its parent is composed. The
            // topmost bone reached, cur, leaves the loop before that step, so its base translation
            // is added here.
            if (root->boneTrans)
            {
                for (int c = 0; c < 3; c++)
                    result.trans[c] += root->boneTrans[cur - root->numRootBones][c];
            }
            DObj_SetTransScale(result);
        }
        IK_MatFromBone(result, state->inputPose[i]);
    }
}

// In mode 1 the poses already come out relative to their IK parents. In mode 0 they are relative
// to the root and still have to be divided by the parent's matrix.
void IK_ReadPose(IKState *state, int mode)
{
    IK_ReadDObjPose(state, mode);
    if (mode == 1)
        return;
    IKMatrix world[IK_BONE_COUNT];
    IKMatrix inverse[IK_BONE_COUNT];
    // The loop below overwrites inputPose with local matrices, while later bones still need their
    // parents' undivided ones; hence the copy.
    std::memcpy(world, state->inputPose, sizeof(world));
    for (int i = 0; i < IK_BONE_COUNT; i++)
        IK_MatInverse(world[i], inverse[i]);
    // Starts at 1 because bone 0 has no IK parent to divide by and keeps its matrix.
    for (int i = 1; i < IK_BONE_COUNT; i++)
        IK_MatMul(world[i], inverse[ik_boneParents[i]], state->inputPose[i]);
}

// In both modes the rotation delta stands on the left: delta * input = work. Mode 0 compares whole
// world matrices, the other mode compares local ones and keeps the translation as a plain
// difference. IK_WritePose must apply them in the same form.
void IK_ComputeDeltas(IKState *state, int mode)
{
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        IKMatrix &delta = state->deltas[i];
        if (mode == 0)
        {
            IKMatrix work, input, inverse;
            IK_GetBoneWorldMatrix(state, i, state->workPose, &work);
            IK_GetBoneWorldMatrix(state, i, state->inputPose, &input);
            IK_MatInverse(input, inverse);
            IK_MatMul(work, inverse, delta);
            continue;
        }
        float rows[3][3], inverse[3][3];
        IK_RotationOf(state->inputPose[i], rows);
        Math_InvertMatrix33(rows, inverse);
        const IKMatrix &work = state->workPose[i];
        for (int r = 0; r < 3; r++)
        {
            for (int c = 0; c < 3; c++)
                delta.m[r][c] =
                    work.m[r][0] * inverse[0][c] + work.m[r][1] * inverse[1][c] + work.m[r][2] * inverse[2][c];
            delta.m[r][3] = 0.0f;
        }
        for (int c = 0; c < 3; c++)
            delta.m[3][c] = work.m[3][c] - state->inputPose[i].m[3][c];
        delta.m[3][3] = 1.0f;
    }
}

// The IK bone of a bone, or of its nearest ancestor that is one; -1 for none.
int IK_FindIKAncestor(const IKState *state, const XModel *root, int bone)
{
    for (;;)
    {
        // dobjToIK stores the IK index plus one, so that 0 can mean that the bone is not an IK
        // bone.
        if (state->dobjToIK[bone])
            return state->dobjToIK[bone] - 1;
        if (IK_IsRootBoneOf(root, bone))
            return -1;
        bone -= root->parentList[bone - root->numRootBones];
    }
}

void IK_WritePose(IKState *state, int mode)
{
    const DObj *dobj = state->dobj;
    BoneMatrix *matrices = dobj->boneMatrices;
    const XModel *root = dobj->models[0];
    if (mode == 0)
    {
        // Returning here is harmless to the skeleton because reading in mode 0 changed none of its
        // matrices.
        if (!state->poseChanged)
            return;
        for (int b = root->numRootBones; b < root->numBones; b++)
        {
            if (!Bones_Test(dobj->localDoneBits, b))
                continue;
            const int k = IK_FindIKAncestor(state, root, b);
            if (k < 0)
                continue;
            IKMatrix m, ik, inverse, step, result;
            IK_MatFromBone(matrices[b], m);
            // The bone is expressed relative to its IK bone, the delta is applied there, and the
            // IK bone's matrix brings it back. It makes no difference that the IK bone itself may
            // already have been rewritten by this loop: with ik replaced by delta * ik, the
            // product inverse * delta * ik stays the same.
            IK_MatFromBone(matrices[state->boneIndex[k]], ik);
            IK_MatInverse(ik, inverse);
            IK_MatMul(m, inverse, step);
            IK_MatMul(step, state->deltas[k], result);
            IK_MatMul(result, ik, step);
            IK_MatToBone(step, matrices[b]);
            DObj_SetTransScale(matrices[b]);
        }
        return;
    }
    if (state->poseChanged)
    {
        for (int i = 0; i < IK_BONE_COUNT; i++)
        {
            // Bits count up from the lowest here, so bone 3 is 0x8. evaluatedIKBones counts down
            // from the highest, where bone 3 is 0x10000000.
            if (!(state->modifiedIKBones & (1u << i)))
                continue;
            BoneMatrix &bone = matrices[state->boneIndex[i]];
            // Bone 0 takes over the translation change but no rotation.
            if (i != 0)
            {
                float rows[3][3];
                IK_RotationOf(state->deltas[i], rows);
                float q[4], quat[4];
                Math_QuatFromAxis(rows, q);
                // The second factor turns first, so the delta acts before the bone's own rotation.
                // That also holds when non-IK parents were composed into the input pose, since
                // they follow further to the right in the matrix product.
                XAnim_QuatProduct(bone.quat, q, quat);
                std::memcpy(bone.quat, quat, sizeof(quat));
                DObj_SetTransScale(bone);
            }
            for (int c = 0; c < 3; c++)
                bone.trans[c] += state->deltas[i].m[3][c];
        }
    }
    // This runs even when the pose did not change, because IK_ReadDObjPose has put identity into
    // bone 0. Without it the object would lose its root transform.
    BoneMatrix rootBone = {};
    std::memcpy(rootBone.quat, state->rootQuat, sizeof(rootBone.quat));
    std::memcpy(rootBone.trans, state->rootTrans, sizeof(rootBone.trans));
    IKMatrix current, rootMatrix, result;
    IK_MatFromBone(matrices[0], current);
    IK_MatFromBone(rootBone, rootMatrix);
    IK_MatMul(current, rootMatrix, result);
    IK_MatToBone(result, matrices[0]);
}

bool IK_AnyIKBoneRequested(const IKState *state)
{
    for (int i = 1; i < IK_BONE_COUNT; i++)
    {
        if (IK_IsBoneCalculated(state, i))
            return true;
    }
    return false;
}

// The five matrix buffers live on this function's stack, and the state points at them just for the
// length of the call.
void IK_RunSolvers(IKState *state, int mode)
{
    IKMatrix input[IK_BONE_COUNT], work[IK_BONE_COUNT], deltas[IK_BONE_COUNT], workWorld[IK_BONE_COUNT],
        inputWorld[IK_BONE_COUNT];
    IK_BindPoseBuffers(state, input, work, deltas, workWorld, inputWorld);
    state->poseChanged = 1;
    if (IK_AnyIKBoneRequested(state))
    {
        state->modifiedIKBones = 0;
        IK_ReadPose(state, mode);
        // The work pose starts as a copy of the input, so a bone that no step touches ends with an
        // identity delta. Limb measuring also reads the work pose and has to come after this.
        std::memcpy(work, input, sizeof(work));
        if (!state->limbsMeasured)
            IK_MeasureLimbs(state);
        IK_SolveBody(state);
        if (state->poseChanged)
            IK_ComputeDeltas(state, mode);
        IK_WritePose(state, mode);
        // ik_debug 2 would draw the bones here; this program draws nothing.
    }
    // The caller copies this state into the lasting one, which must not keep pointers into a stack
    // frame that is gone.
    state->inputPose = nullptr;
    state->workPose = nullptr;
    state->deltas = nullptr;
    state->workWorld = nullptr;
    state->inputWorld = nullptr;
}
}  // namespace

void IK_UpdateBones(int entityNumber, DObj *dobj, int mode, uint32_t *bones)
{
    Com_ProfileMark(0, "IK - update bones");
    if (!IK_TablesInitialised())
        IK_Init();
    if (!IK_IsEnabled() || !IK_DObjUsesIK(dobj))
        return;
    IKState *state = IKImport_GetDObjIKStateIndex(entityNumber, dobj);
    if (!state)
        state = IK_ClaimState(entityNumber, dobj);
    if (!state->bonesBound)
        return;
    const int frame = IKImport_GetFrameCount();
    // Moves the stamp forward, and also pulls it back when it lies far ahead, as after a restarted
    // frame count. At frame 100 a stamp of 98 or 106 becomes 100, while 103 stays.
    if (state->lastUsedFrame < frame || state->lastUsedFrame > frame + 5)
        state->lastUsedFrame = frame;
    std::memcpy(state->requestedBones, bones, sizeof(state->requestedBones));
    // Without IK bone 1, the pelvis, nothing is solved. The requested set has been stored by then,
    // so IK_IsBoneCalculated already answers for this call.
    if (!Bones_Test(bones, state->boneIndex[1]))
        return;
    state->evaluatedIKBones = 0;
    for (int i = 0; i < IK_BONE_COUNT; i++)
    {
        if (Bones_Test(dobj->localDoneBits, state->boneIndex[i]))
            state->evaluatedIKBones |= 0x80000000u >> i;
    }
    IK_UpdateFeatureWeights(state);
    float velocity[3];
    IKImport_GetVelocity(state, velocity);
    const float speed = std::sqrt(velocity[0] * velocity[0] + velocity[1] * velocity[1] + velocity[2] * velocity[2]);
    if (speed < 1.0f)
        state->lastStillTime = state->time;
    else
        state->lastMovingTime = state->time;
    if (state->time == 0)
        state->time = 10000;
    // The solve works on a copy, which is written back as a whole after IK_RunSolvers has cleared
    // the buffer pointers. The object is set after the entity is read, since the pose is read
    // through copy.dobj.
    IKState copy = *state;
    IKImport_ReadEntity(&copy);
    copy.dobj = dobj;
    IK_RunSolvers(&copy, mode);
    *state = copy;
}

// Looks in the set of requested bones, not in the skeleton's done bits.
bool IK_IsBoneCalculated(const IKState *state, int ikBone)
{
    return Bones_Test(state->requestedBones, state->boneIndex[ikBone]);
}
