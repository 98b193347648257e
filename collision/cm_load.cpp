// Stand-in for world collision until the clip map is built: no map is held.
#include "collision/cm.h"

void CM_RecoveryHook() {}

void CM_ResetClipMap() {}

void Com_ClearWorldInUse() {}

void Com_FreeBspFile() {}

void CM_CheckCollisionNotInUse() {}

void Com_CheckWorldNotInUse() {}
