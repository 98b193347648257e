// Skeleton calculation: the per-frame skeleton state of an instance, the
// composition of local bone matrices (from the animation or controllers)
// along the bone hierarchy into the instance's space, the closure of a bone
// set under its dependencies, the base-pose skeleton, and the operations
// through which controllers write bones.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/math_matrix.h"

#include <cstring>

namespace
{
// p.trans + M(p) v, M built with p's transScale.
void DObj_TransformByFinal(const BoneMatrix &p, const float *v, float *out)
{
    const float s = p.transScale;
    const float x = p.quat[0], y = p.quat[1], z = p.quat[2], w = p.quat[3];
    const float r0[3] = {1.0f - s * (y * y + z * z), s * (x * y - z * w), s * (x * z + y * w)};
    const float r1[3] = {s * (x * y + z * w), 1.0f - s * (x * x + z * z), s * (y * z - x * w)};
    const float r2[3] = {s * (x * z - y * w), s * (y * z + x * w), 1.0f - s * (x * x + y * y)};
    out[0] = p.trans[0] + r0[0] * v[0] + r0[1] * v[1] + r0[2] * v[2];
    out[1] = p.trans[1] + r1[0] * v[0] + r1[1] * v[1] + r1[2] * v[2];
    out[2] = p.trans[2] + r2[0] * v[0] + r2[1] * v[1] + r2[2] * v[2];
}

// Makes a bone's local matrix final on its parent's final matrix.
void DObj_AttachBone(BoneMatrix *matrices, int bone, int parent, bool modelSpace)
{
    BoneMatrix &b = matrices[bone];
    const BoneMatrix &p = matrices[parent];
    float quat[4];
    if (!modelSpace)
    {
        XAnim_QuatProduct(p.quat, b.quat, quat);
    }
    else
    {
        // The local turn about the axes of bone 0, on top of the parent.
        const float *r = matrices[0].quat;
        const float conj[4] = {-r[0], -r[1], -r[2], r[3]};
        float a[4];
        float c[4];
        XAnim_QuatProduct(r, b.quat, a);
        XAnim_QuatProduct(a, conj, c);
        XAnim_QuatProduct(c, p.quat, quat);
    }
    float trans[3];
    DObj_TransformByFinal(p, b.trans, trans);
    std::memcpy(b.quat, quat, sizeof(quat));
    std::memcpy(b.trans, trans, sizeof(trans));
    DObj_SetTransScale(b);
}

// Composes the bones of work (removing them) for every model: duplicates
// copied, root bones attached to the model's parent bone, other bones
// offset by their base translation and attached to their parent.
void DObj_ComposeBones(DObj *dobj, BoneMatrix *matrices, uint32_t *work, const uint32_t *modelSpace, bool withIK)
{
    const uint8_t *record = DObj_DuplicateRecord(dobj);
    const uint8_t *pair = record ? record + 16 : nullptr;
    const uint8_t *parents = DObj_ParentBytes(dobj);
    int first = 0;
    bool earlyIK = false;
    // The late IK pass needs the whole requested set, which the composition
    // below empties as it goes.
    uint32_t requested[4];
    std::memcpy(requested, work, sizeof(requested));
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        const int count = model->numBones;
        const int roots = model->numRootBones;
        for (; pair && pair[0] && pair[0] - 1 < first + count; pair += 2)
            matrices[pair[0] - 1] = matrices[pair[1] - 1];
        if (withIK && i == 0 && IK_IsOptimized() && IK_DObjUsesIK(dobj) && !Bones_AnyPastFirstWord(modelSpace))
        {
            IK_UpdateBones(dobj->entityRef - 1, dobj, 1, work);
            earlyIK = true;
        }
        for (int k = 0; k < count; k++)
        {
            const int bone = first + k;
            if (!Bones_Test(work, bone))
                continue;
            work[bone >> 5] &= ~(0x80000000u >> (bone & 31));
            if (k < roots)
            {
                if (parents[i] == DOBJ_NO_PARENT)
                    DObj_SetTransScale(matrices[bone]);
                else
                    DObj_AttachBone(matrices, bone, parents[i], Bones_Test(modelSpace, bone));
                continue;
            }
            const int local = k - roots;
            if (model->boneTrans)
            {
                for (int c = 0; c < 3; c++)
                    matrices[bone].trans[c] += model->boneTrans[local][c];
            }
            DObj_AttachBone(matrices, bone, bone - model->parentList[local], Bones_Test(modelSpace, bone));
        }
        if (withIK && i == 0 && IK_DObjUsesIK(dobj) && !earlyIK)
            IK_UpdateBones(dobj->entityRef - 1, dobj, 0, requested);
        first += count;
    }
}

void DObj_WriteLocal(BoneMatrix &m, const float *translation, const float *angles)
{
    if (angles)
    {
        Math_QuatFromAngles(angles, m.quat);
    }
    else
    {
        m.quat[0] = m.quat[1] = m.quat[2] = 0.0f;
        m.quat[3] = 1.0f;
    }
    for (int c = 0; c < 3; c++)
        m.trans[c] = translation ? translation[c] : 0.0f;
    m.transScale = 0.0f;
}

bool DObj_Claimable(const DObj *dobj, const uint32_t *bones, int bone)
{
    return bone >= 0 && bone < DOBJ_MAX_BONES && Bones_Test(bones, bone) && !Bones_Test(dobj->localDoneBits, bone);
}
}  // namespace

// The translation scale of a bone matrix: 2 over the squared length of its
// rotation; a zero rotation becomes the identity.
void DObj_SetTransScale(BoneMatrix &m)
{
    const float lengthSq =
        m.quat[0] * m.quat[0] + m.quat[1] * m.quat[1] + m.quat[2] * m.quat[2] + m.quat[3] * m.quat[3];
    if (lengthSq == 0.0f)
    {
        m.quat[3] = 1.0f;
        m.transScale = 2.0f;
        return;
    }
    m.transScale = 2.0f / lengthSq;
}

const uint8_t *DObj_DuplicateRecord(const DObj *dobj)
{
    if (!dobj->duplicatePartsString)
        return nullptr;
    return reinterpret_cast<const uint8_t *>(Scr_StringText(dobj->duplicatePartsString, 0));
}

void DObj_GetDuplicateBits(const DObj *dobj, uint32_t *bits)
{
    std::memset(bits, 0, 16);
    if (const uint8_t *record = DObj_DuplicateRecord(dobj))
        std::memcpy(bits, record, 16);
}

int DObj_DuplicateSource(const DObj *dobj, int bone)
{
    uint32_t duplicates[4];
    DObj_GetDuplicateBits(dobj, duplicates);
    const uint8_t *record = DObj_DuplicateRecord(dobj);
    if (!record || !Bones_Test(duplicates, bone))
        return -1;
    for (const uint8_t *pair = record + 16; pair[0]; pair += 2)
    {
        if (pair[0] - 1 == bone)
            return pair[1] - 1;
    }
    return -1;
}

void DObj_CalcBoneMatrices(DObj *dobj, const uint32_t *bones)
{
    if (DObj_AreBonesFinal(dobj, bones) || !dobj->boneMatrices)
        return;
    uint32_t duplicates[4];
    DObj_GetDuplicateBits(dobj, duplicates);
    uint32_t work[4];
    for (int k = 0; k < 4; k++)
        work[k] = bones[k] & ~dobj->finalDoneBits[k] & ~duplicates[k];
    DObj_CalcAnimation(dobj, bones);
    for (int k = 0; k < 4; k++)
        dobj->finalDoneBits[k] |= bones[k];
    DObj_ComposeBones(dobj, dobj->boneMatrices, work, dobj->modelSpaceBits, true);
}

void DObj_AddDependentBones(const DObj *dobj, uint32_t *bones)
{
    Bones_Set(bones, 0);
    if (IK_DObjUsesIK(dobj))
        IK_AddIKBones(dobj, bones);
    const uint8_t *parents = DObj_ParentBytes(dobj);
    int first = dobj->numBones;
    for (int i = dobj->numModels - 1; i >= 0; i--)
    {
        const XModel *model = dobj->models[i];
        first -= model->numBones;
        for (int k = model->numBones - 1; k >= 0; k--)
        {
            const int bone = first + k;
            if (!Bones_Test(bones, bone))
                continue;
            const int source = DObj_DuplicateSource(dobj, bone);
            if (source >= 0)
                Bones_Set(bones, source);
            else if (k >= model->numRootBones)
                Bones_Set(bones, bone - model->parentList[k - model->numRootBones]);
            else if (parents[i] != DOBJ_NO_PARENT)
                Bones_Set(bones, parents[i]);
        }
    }
}

void DObj_CalcBaseSkeleton(const DObj *dobj, BoneMatrix *matrices, const uint32_t *bones)
{
    int bone = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        for (int k = 0; k < model->numBones; k++, bone++)
        {
            if (k < model->numRootBones || !model->boneQuats)
            {
                if (k < model->numRootBones || Bones_Test(bones, bone))
                    matrices[bone] = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 0.0f};
                continue;
            }
            if (!Bones_Test(bones, bone))
                continue;
            const int16_t *q = model->boneQuats[k - model->numRootBones];
            matrices[bone] = BoneMatrix{
                {q[0] * XANIM_QUAT_UNIT, q[1] * XANIM_QUAT_UNIT, q[2] * XANIM_QUAT_UNIT, q[3] * XANIM_QUAT_UNIT},
                {0.0f, 0.0f, 0.0f},
                0.0f};
        }
    }
    uint32_t duplicates[4];
    DObj_GetDuplicateBits(dobj, duplicates);
    uint32_t work[4];
    for (int k = 0; k < 4; k++)
        work[k] = bones[k] & ~duplicates[k];
    const uint32_t noModelSpace[4] = {};
    DObj_ComposeBones(const_cast<DObj *>(dobj), matrices, work, noModelSpace, false);
}

// --- Skeleton binding ------------------------------------------------------------------------------

bool DObj_IsSkeletonCurrent(DObj *dobj, int frame)
{
    if (dobj->skelStamp == frame && dobj->boneMatrices)
        return true;
    DObj_ClearSkeletonSets(dobj);
    dobj->skelStamp = 0;
    dobj->boneMatrices = nullptr;
    return false;
}

int DObj_GetSkeletonSize(const DObj *dobj) { return static_cast<int>(sizeof(BoneMatrix)) * dobj->numBones; }

void DObj_SetSkeletonBuffer(DObj *dobj, BoneMatrix *buffer, int frame)
{
    dobj->boneMatrices = buffer;
    dobj->skelStamp = frame;
}

bool DObj_AreBonesFinal(const DObj *dobj, const uint32_t *bones)
{
    for (int k = 0; k < 4; k++)
    {
        if (bones[k] & ~dobj->finalDoneBits[k])
            return false;
    }
    return true;
}

BoneMatrix *DObj_GetSkeletonMatrices(const DObj *dobj) { return dobj->boneMatrices; }

// --- Controllers ---------------------------------------------------------------------------------

bool DObj_ClaimLocalBone(DObj *dobj, const uint32_t *bones, int bone)
{
    if (!DObj_Claimable(dobj, bones, bone))
        return false;
    Bones_Set(dobj->localDoneBits, bone);
    return true;
}

bool DObj_ClaimModelSpaceBone(DObj *dobj, const uint32_t *bones, int bone)
{
    if (!DObj_ClaimLocalBone(dobj, bones, bone))
        return false;
    Bones_Set(dobj->modelSpaceBits, bone);
    return true;
}

bool DObj_ClaimFinalBone(DObj *dobj, const uint32_t *bones, int bone)
{
    if (bone < 0 || bone >= dobj->numBones || Bones_Test(dobj->localDoneBits, bone))
        return false;
    if (!Bones_Test(bones, bone))
        return true;
    Bones_Set(dobj->localDoneBits, bone);
    Bones_Set(dobj->finalDoneBits, bone);
    return true;
}

void DObj_OverrideBoneMatrix(DObj *dobj, const uint32_t *bones, int bone, const float *translation, const float *angles)
{
    if (bone > 253 || !DObj_Claimable(dobj, bones, bone))
        return;
    Bones_Set(dobj->localDoneBits, bone);
    if (dobj->boneMatrices)
        DObj_WriteLocal(dobj->boneMatrices[bone], translation, angles);
}

void DObj_OverrideBoneRotation(DObj *dobj, const uint32_t *bones, int bone, const float *angles)
{
    if (bone > 253 || !DObj_Claimable(dobj, bones, bone))
        return;
    Bones_Set(dobj->localDoneBits, bone);
    Bones_Set(dobj->modelSpaceBits, bone);
    if (dobj->boneMatrices)
        DObj_WriteLocal(dobj->boneMatrices[bone], nullptr, angles);
}

void DObj_WriteBoneMatrix(DObj *dobj, const float *translation, const float *angles, int bone)
{
    if (dobj->boneMatrices && bone >= 0 && bone < dobj->numBones)
        DObj_WriteLocal(dobj->boneMatrices[bone], translation, angles);
}

void BoneMatrix_SetTranslation(BoneMatrix *matrix, const float *translation)
{
    for (int c = 0; c < 3; c++)
        matrix->trans[c] = translation[c];
    matrix->transScale = 0.0f;
}

void DObj_GetLocalDoneBits(const DObj *dobj, uint32_t *out) { std::memcpy(out, dobj->localDoneBits, 16); }

void DObj_MarkBonesDone(DObj *dobj, const uint32_t *bones)
{
    for (int k = 0; k < 4; k++)
    {
        dobj->localDoneBits[k] |= bones[k];
        dobj->finalDoneBits[k] |= bones[k];
    }
}

void DObj_ClearSkeletonSets(DObj *dobj)
{
    std::memset(dobj->localDoneBits, 0, sizeof(dobj->localDoneBits));
    std::memset(dobj->modelSpaceBits, 0, sizeof(dobj->modelSpaceBits));
    std::memset(dobj->finalDoneBits, 0, sizeof(dobj->finalDoneBits));
}

BoneMatrix *DObj_GetBoneMatrixBuffer(const DObj *dobj) { return dobj->boneMatrices; }

void BoneMatrix_SetIdentityRotation(BoneMatrix *matrix)
{
    matrix->quat[0] = matrix->quat[1] = matrix->quat[2] = 0.0f;
    matrix->quat[3] = 1.0f;
}

void BoneMatrix_Clear(int, int, int, BoneMatrix *matrix) { std::memset(matrix, 0, sizeof(*matrix)); }
