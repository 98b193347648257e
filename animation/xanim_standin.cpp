// STAND-IN(animation): inverse kinematics is not built yet: no instance uses IK.
#include "animation/xanim_local.h"

// STAND-IN(animation): no IK state exists.
void IK_Init() {}

// STAND-IN(animation): see above.
void IK_ResetStates() {}

// STAND-IN(animation): no instance uses IK.
bool IK_DObjUsesIK(const DObj *) { return false; }

// STAND-IN(animation): see above.
void IK_AddIKBones(const DObj *, uint32_t *) {}

// STAND-IN(animation): the early IK pass is off until IK exists.
bool IK_IsOptimized() { return false; }

// STAND-IN(animation): no instance uses IK, so nothing is bent.
void IK_UpdateBones(int, DObj *, int, uint32_t *) {}

// STAND-IN(animation): the animation operations the server forwards to model
// instances: no tree is advanced or printed and no bone is marked yet.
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
int DObj_MarkBone(DObj *, const DObjPartBits *, int) { return 0; }
// STAND-IN(animation):
int DObj_MarkBoneOnce(DObj *, const DObjPartBits *, int) { return 0; }
