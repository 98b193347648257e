// STAND-IN(animation): the animation operations the server forwards to model instances.
#include "animation/xanim_local.h"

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
