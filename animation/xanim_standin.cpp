// STAND-IN(animation): animation trees and the tree-node pool, skeleton calculation and
// inverse kinematics are not built yet: trees hold no nodes, no instance uses IK, and a
// base skeleton is each model's own base pose.
#include "animation/xanim_local.h"

#include "script/script.h"
#include "universal/dvar.h"

#include <cstring>

// STAND-IN(animation): no IK state exists.
void IK_Init() {}

// STAND-IN(animation): see above.
void IK_ResetStates() {}

// STAND-IN(animation): a tree record of the set with no root node.
XAnimTree *XAnim_AllocTree(XAnimSet *animSet, void *(*alloc)(int size))
{
    auto *tree = static_cast<XAnimTree *>(alloc(sizeof(XAnimTree)));
    tree->anims = animSet;
    tree->root = 0;
    return tree;
}

// STAND-IN(animation): no node pool; the pool's "end" string and the
// debug-names flag are kept as its start-up keeps them.
void XAnim_InitNodePool()
{
    XAnim_ReleaseEndString();
    xanim_endString = static_cast<uint16_t>(Scr_InternString("end", 0, 0));
    xanim_debugNamesKept = Dvar_LookupInt("developer") != 0;
}

// STAND-IN(animation): a tree has no nodes to free; its record goes back.
void XAnim_ReleaseTree(XAnimTree *tree, void (*freeFn)(void *tree, int size, int user), int user)
{
    if (tree && freeFn)
        freeFn(tree, sizeof(XAnimTree), user);
}

// STAND-IN(animation): trees have no leaves whose bone maps could be built.
void XAnim_RefreshLeafBoneMaps(DObj *, uint16_t) {}

// STAND-IN(animation): no instance uses IK.
bool IK_DObjUsesIK(const DObj *) { return false; }

// STAND-IN(animation): see above.
void IK_AddIKBones(const DObj *, uint32_t *) {}

// STAND-IN(animation): each bone of the set gets its own model's base pose,
// without the placement of the bone the model hangs on.
void DObj_CalcBaseSkeleton(const DObj *dobj, BoneMatrix *matrices, const uint32_t *bones)
{
    int bone = 0;
    for (int i = 0; i < dobj->numModels; i++)
    {
        const XModel *model = dobj->models[i];
        for (int k = 0; k < model->numBones; k++, bone++)
        {
            if (!Bones_Test(bones, bone))
                continue;
            if (model->baseMats)
            {
                std::memcpy(&matrices[bone], &model->baseMats[k], sizeof(BoneMatrix));
            }
            else
            {
                matrices[bone] = BoneMatrix{{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f}, 2.0f};
            }
        }
    }
}

// STAND-IN(animation): the animation and skeleton operations the server
// forwards to model instances: no tree is updated, no skeleton is kept and
// no line is traced through an instance yet.
void DObj_AdvanceAnimTime(DObj *, float) {}
// STAND-IN(animation):
int DObj_UpdateAnimTree(DObj *, float, int) { return 0; }
// STAND-IN(animation):
void DObj_PrintAnimTree(DObj *, int) {}
// STAND-IN(animation):
int DObj_BonesCalculated(const DObj *, const DObjPartBits *) { return 0; }
// STAND-IN(animation):
int DObj_BoneCalculated(const DObj *, int) { return 0; }
// STAND-IN(animation):
void DObj_GeomTraceLine(const DObj *, const float *, const float *, int, DObjTraceResult *hit) { hit->fraction = 1.0f; }
// STAND-IN(animation):
void DObj_TraceLine(const DObj *, const float *, const float *, int, DObjTraceResult *hit) { hit->fraction = 1.0f; }
// STAND-IN(animation):
void DObj_GetBonesForContents(const DObj *, int, DObjPartBits *bones) { *bones = {}; }
// STAND-IN(animation):
void DObj_GetTraceableBones(const DObj *, DObjPartBits *bones) { *bones = {}; }
// STAND-IN(animation):
void *DObj_GetSkeletonMatrices(const DObj *) { return nullptr; }
// STAND-IN(animation): 32 bytes per bone.
int DObj_GetSkeletonSize(const DObj *instance) { return 32 * DObj_GetNumBones(instance); }
// STAND-IN(animation): no skeleton is ever current.
bool DObj_IsSkeletonCurrent(DObj *, int) { return false; }
// STAND-IN(animation):
int DObj_MarkBone(DObj *, const DObjPartBits *, int) { return 0; }
// STAND-IN(animation):
int DObj_MarkBoneOnce(DObj *, const DObjPartBits *, int) { return 0; }
// STAND-IN(animation):
void DObj_SetSkeletonBuffer(DObj *, void *, int) {}

// STAND-IN(animation): the model's collision surfaces traced as their boxes
// (a slab test of the segment against each surface's mins and maxs).
#include "collision/collision.h"
#include "database/db_records.h"

int XModel_TraceLine(const XModel *model, TraceResult *result, const float start[3], const float end[3],
                     int contentMask)
{
    int hit = -1;
    for (int s = 0; model && s < model->numCollSurfs; ++s)
    {
        const XModelCollisionSurface &surf = model->collSurfs[s];
        if (!(surf.contents & contentMask))
            continue;
        float enter = 0.0f, leave = 1.0f;
        int enterAxis = -1;
        float enterSign = 0.0f;
        bool missed = false;
        for (int k = 0; k < 3 && !missed; ++k)
        {
            const float d = end[k] - start[k];
            if (d == 0.0f)
            {
                missed = start[k] < surf.mins[k] || start[k] > surf.maxs[k];
                continue;
            }
            float t0 = (surf.mins[k] - start[k]) / d, t1 = (surf.maxs[k] - start[k]) / d;
            float sign = -1.0f;
            if (t0 > t1)
            {
                const float t = t0;
                t0 = t1;
                t1 = t;
                sign = 1.0f;
            }
            if (t0 > enter)
            {
                enter = t0;
                enterAxis = k;
                enterSign = sign;
            }
            if (t1 < leave)
                leave = t1;
            missed = enter > leave;
        }
        if (missed || enterAxis < 0 || enter >= result->fraction)
            continue;
        result->fraction = enter;
        result->normal[0] = result->normal[1] = result->normal[2] = 0.0f;
        result->normal[enterAxis] = enterSign;
        result->contents = surf.contents;
        result->surfaceFlags = surf.surfFlags;
        result->material = nullptr;
        hit = s;
    }
    return hit;
}
