// The 4x4 matrices of inverse kinematics: products, inverses, conversion
// from and to bone matrices, the world matrix of an IK bone through its
// chain of parents (cached for the work and input poses), and the blend of
// two matrices.
#include "animation/xanim_local.h"

#include "universal/math_matrix.h"

#include <cstring>

void IK_MatIdentity(IKMatrix &out)
{
    std::memset(&out, 0, sizeof(out));
    for (int i = 0; i < 4; i++)
        out.m[i][i] = 1.0f;
}

// Matrices act on row vectors, with the translation in row 3, so a * b applies a first and b
// second; a world matrix is therefore local * parentWorld. The product is built in a local matrix,
// so out may be a or b.
void IK_MatMul(const IKMatrix &a, const IKMatrix &b, IKMatrix &out)
{
    IKMatrix r;
    Math_MultiplyMatrix44(a.m, b.m, r.m);
    out = r;
}

void IK_MatInverse(const IKMatrix &a, IKMatrix &out)
{
    IKMatrix r;
    Math_InvertMatrix44(a.m, r.m);
    out = r;
}

void IK_MatFromBone(const BoneMatrix &bone, IKMatrix &out)
{
    float rows[3][3];
    const float lengthSq = bone.quat[0] * bone.quat[0] + bone.quat[1] * bone.quat[1] + bone.quat[2] * bone.quat[2] +
                           bone.quat[3] * bone.quat[3];
    // Four zeros describe no rotation, so they are read as identity instead of being passed on for
    // conversion.
    if (lengthSq == 0.0f)
    {
        std::memset(rows, 0, sizeof(rows));
        rows[0][0] = rows[1][1] = rows[2][2] = 1.0f;
    }
    else
    {
        Math_QuatToMatrix33(bone.quat, rows);
    }
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            out.m[r][c] = rows[r][c];
        out.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; c++)
        out.m[3][c] = bone.trans[c];
    out.m[3][3] = 1.0f;
}

void IK_RotationOf(const IKMatrix &m, float rows[3][3])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            rows[r][c] = m.m[r][c];
}

// Writes rotation and translation and leaves the rest of the bone as it was, which is why
// IK_WritePose calls DObj_SetTransScale on the bones it rebuilds in mode 0.
void IK_MatToBone(const IKMatrix &m, BoneMatrix &out)
{
    float rows[3][3];
    IK_RotationOf(m, rows);
    Math_QuatFromAxis(rows, out.quat);
    for (int c = 0; c < 3; c++)
        out.trans[c] = m.m[3][c];
}

void IK_GetBoneWorldMatrix(IKState *state, int bone, IKMatrix *poses, IKMatrix *out)
{
    IKMatrix *cache = nullptr;
    if (poses == state->workPose)
        cache = state->workWorld;
    else if (poses == state->inputPose)
        cache = state->inputWorld;
    // A composed matrix holds 1 at [3][3], so 0 there marks a slot that is not filled yet. A
    // filled slot is out of date once the local matrix of the bone or of an ancestor changes.
    if (cache && cache[bone].m[3][3] != 0.0f)
    {
        *out = cache[bone];
        return;
    }
    const int parent = ik_boneParents[bone];
    if (parent < 0)
    {
        *out = poses[bone];
    }
    else
    {
        IKMatrix parentWorld;
        // Passing the same poses pointer on means that the ancestors are cached as well.
        IK_GetBoneWorldMatrix(state, parent, poses, &parentWorld);
        IK_MatMul(poses[bone], parentWorld, *out);
    }
    if (cache)
    {
        cache[bone] = *out;
        state->workWorldCached = 1;
    }
}

// Solves x * b = a for x, so multiplying the result by b gives a back.
IKMatrix IK_RelativeTo(const IKMatrix &a, const IKMatrix &b)
{
    IKMatrix inverse, out;
    IK_MatInverse(b, inverse);
    IK_MatMul(a, inverse, out);
    return out;
}

// The rotation is slerped and the translation goes in a straight line: x values 10 and 20 at t =
// 0.25 give 12.5. t is not clamped here. The copy at the end lets out be a or b.
void IK_BlendMatrix(const IKMatrix *a, const IKMatrix *b, float t, IKMatrix *out)
{
    float ra[3][3], rb[3][3];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
        {
            ra[r][c] = a->m[r][c];
            rb[r][c] = b->m[r][c];
        }
    float qa[4], qb[4], q[4];
    Math_QuatFromAxis(ra, qa);
    Math_QuatFromAxis(rb, qb);
    Math_SlerpQuat(qa, qb, t, q);
    float rows[3][3];
    Math_QuatToMatrix33(q, rows);
    IKMatrix result;
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
            result.m[r][c] = rows[r][c];
        result.m[r][3] = 0.0f;
    }
    for (int c = 0; c < 3; c++)
        result.m[3][c] = a->m[3][c] + t * (b->m[3][c] - a->m[3][c]);
    result.m[3][3] = 1.0f;
    *out = result;
}
