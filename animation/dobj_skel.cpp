// Skeleton calculation: the per-frame skeleton state of an instance, the
// composition of local bone matrices (from the animation or controllers)
// along the bone hierarchy into the instance's space, the closure of a bone
// set under its dependencies, the base-pose skeleton, and the operations
// through which controllers write bones.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/math_matrix.h"

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

namespace
{
// Lanes 0 to 2 of a, lane 3 of b.
inline __m128 DObj_Lane3From(__m128 a, __m128 b)
{
    const __m128 lane3 = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
    return _mm_or_ps(_mm_andnot_ps(lane3, a), _mm_and_ps(lane3, b));
}

// XAnim_QuatProduct of a and b in four lanes: x, y and z as ((a3 b + b3 a)
// + a' b'') - a'' b' with the same rounding at every step as the scalar
// form, w as a3 b3 - ((a0 b0 + a1 b1) + a2 b2).
inline __m128 DObj_QuatProduct(__m128 a, __m128 b)
{
    const __m128 sum = _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 3, 3, 3)), b),
                                  _mm_mul_ps(_mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 3, 3, 3)), a));
    const __m128 c =
        _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2)));
    const __m128 d =
        _mm_mul_ps(_mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)), _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1)));
    const __m128 xyz = _mm_sub_ps(_mm_add_ps(sum, c), d);
    const __m128 p = _mm_mul_ps(a, b);
    __m128 dot = _mm_add_ss(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1)));
    dot = _mm_add_ss(dot, _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2)));
    const __m128 w = _mm_sub_ss(_mm_shuffle_ps(p, p, _MM_SHUFFLE(3, 3, 3, 3)), dot);
    return DObj_Lane3From(xyz, _mm_shuffle_ps(w, w, 0));
}

// One column of the rotation of a final matrix, lanes 0 to 2: s (u v + p q)
// in every lane but the diagonal one, which is 1 - s (u v + p q); the signs
// of a difference are carried by p, which is exact.
inline __m128 DObj_RotationColumn(__m128 u, __m128 v, __m128 p, __m128 q, __m128 s, __m128 diagonal)
{
    const __m128 m = _mm_mul_ps(s, _mm_add_ps(_mm_mul_ps(u, v), _mm_mul_ps(p, q)));
    const __m128 d = _mm_sub_ps(_mm_set1_ps(1.0f), m);
    return _mm_or_ps(_mm_andnot_ps(diagonal, m), _mm_and_ps(diagonal, d));
}

// Makes a bone's local matrix final on its parent's final matrix: the
// rotation p (x) b, the translation p.trans + M(p) b.trans with M built
// from p's rotation and transScale (each row summed left to right, as
// ((t + r0 v0) + r1 v1) + r2 v2), then the bone's own transScale.  offset,
// when there is one, is the base translation the bone's local one is moved
// by first.
inline __attribute__((always_inline)) void DObj_AttachBone(BoneMatrix *matrices, int bone, int parent, bool modelSpace,
                                                           const float *offset)
{
    BoneMatrix &b = matrices[bone];
    const BoneMatrix &p = matrices[parent];
    const __m128 pq = _mm_loadu_ps(p.quat);
    __m128 quat;
    if (!modelSpace)
    {
        quat = DObj_QuatProduct(pq, _mm_loadu_ps(b.quat));
    }
    else
    {
        // The local turn about the axes of bone 0, on top of the parent.
        const __m128 r = _mm_loadu_ps(matrices[0].quat);
        const __m128 conj = _mm_xor_ps(r, _mm_castsi128_ps(_mm_setr_epi32(INT32_MIN, INT32_MIN, INT32_MIN, 0)));
        quat = DObj_QuatProduct(DObj_QuatProduct(DObj_QuatProduct(r, _mm_loadu_ps(b.quat)), conj), pq);
    }

    const __m128 pt = _mm_loadu_ps(p.trans);  // lane 3: transScale
    const __m128 s = _mm_shuffle_ps(pt, pt, _MM_SHUFFLE(3, 3, 3, 3));
    const auto lane = [](int l) {
        return _mm_castsi128_ps(_mm_setr_epi32(l == 0 ? -1 : 0, l == 1 ? -1 : 0, l == 2 ? -1 : 0, 0));
    };
    const auto negated = [](__m128 v, int l) {
        return _mm_xor_ps(v, _mm_castsi128_ps(_mm_setr_epi32(l == 0 ? INT32_MIN : 0, l == 1 ? INT32_MIN : 0,
                                                             l == 2 ? INT32_MIN : 0, 0)));
    };
#define DOBJ_LANES(a, b, c) _mm_shuffle_ps(pq, pq, _MM_SHUFFLE(3, c, b, a))
    // Column 0: (y y + z z, x y + z w, x z - y w).
    const __m128 col0 = DObj_RotationColumn(DOBJ_LANES(1, 0, 0), DOBJ_LANES(1, 1, 2), negated(DOBJ_LANES(2, 2, 1), 2),
                                            DOBJ_LANES(2, 3, 3), s, lane(0));
    // Column 1: (x y - z w, x x + z z, y z + x w).
    const __m128 col1 = DObj_RotationColumn(DOBJ_LANES(0, 0, 1), DOBJ_LANES(1, 0, 2), negated(DOBJ_LANES(2, 2, 0), 0),
                                            DOBJ_LANES(3, 2, 3), s, lane(1));
    // Column 2: (x z + y w, y z - x w, x x + y y).
    const __m128 col2 = DObj_RotationColumn(DOBJ_LANES(0, 1, 0), DOBJ_LANES(2, 2, 0), negated(DOBJ_LANES(1, 0, 1), 1),
                                            DOBJ_LANES(3, 3, 1), s, lane(2));
#undef DOBJ_LANES
    __m128 v = _mm_loadu_ps(b.trans);
    if (offset)
        v = _mm_add_ps(v, _mm_loadu_ps(offset));
    __m128 t = _mm_add_ps(pt, _mm_mul_ps(col0, _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0))));
    t = _mm_add_ps(t, _mm_mul_ps(col1, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1))));
    t = _mm_add_ps(t, _mm_mul_ps(col2, _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2))));
    // The bone's transScale as DObj_SetTransScale makes it.
    const __m128 squares = _mm_mul_ps(quat, quat);
    __m128 lengthSq = _mm_add_ss(squares, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(1, 1, 1, 1)));
    lengthSq = _mm_add_ss(lengthSq, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(2, 2, 2, 2)));
    lengthSq = _mm_add_ss(lengthSq, _mm_shuffle_ps(squares, squares, _MM_SHUFFLE(3, 3, 3, 3)));
    // Both halves are stored whole, so that the children's loads of them
    // are served straight from the stores.
    if (_mm_cvtss_f32(lengthSq) == 0.0f)
    {
        quat = DObj_Lane3From(quat, _mm_set1_ps(1.0f));
        t = DObj_Lane3From(t, _mm_set1_ps(2.0f));
    }
    else
    {
        const __m128 scale = _mm_div_ss(_mm_set_ss(2.0f), lengthSq);
        t = DObj_Lane3From(t, _mm_shuffle_ps(scale, scale, 0));
    }
    _mm_storeu_ps(b.quat, quat);
    _mm_storeu_ps(b.trans, t);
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
                    DObj_AttachBone(matrices, bone, parents[i], Bones_Test(modelSpace, bone), nullptr);
                continue;
            }
            const int local = k - roots;
            DObj_AttachBone(matrices, bone, bone - model->parentList[local], Bones_Test(modelSpace, bone),
                            model->boneTrans ? model->boneTrans[local] : nullptr);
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
    const uint8_t *record = DObj_DuplicateRecord(dobj);
    if (!record)
        return -1;
    uint32_t duplicates[4];
    std::memcpy(duplicates, record, 16);
    if (!Bones_Test(duplicates, bone))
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
    if (IK_DObjUsesIK(dobj))
        IK_AddIKBones(dobj, bones);
    DObj_AddDependentBonesWithoutIK(dobj, bones);
}

void DObj_AddDependentBonesWithoutIK(const DObj *dobj, uint32_t *bones)
{
    Bones_Set(bones, 0);
    const uint8_t *parents = DObj_ParentBytes(dobj);
    // The duplicate bits are read once: a bone without one has no source, so
    // the pairs are searched only for the few melded bones.
    uint32_t duplicates[4];
    DObj_GetDuplicateBits(dobj, duplicates);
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
            const int source = Bones_Test(duplicates, bone) ? DObj_DuplicateSource(dobj, bone) : -1;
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
