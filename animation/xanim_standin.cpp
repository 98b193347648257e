// STAND-IN(animation): stand-in for models and animation until they are built: no skeleton,
// model or animation tree exists yet.
#include "animation/animation.h"

void DObj_InitNoDuplicatePartsString() {}

void DObj_FreeNoDuplicatePartsString() {}

void DObj_InitRegistry() {}

void DObj_ShutdownRegistry() {}

void IK_Init() {}

void IK_ResetStates() {}

XModel *Model_RegisterWithHunk(const char *) { return nullptr; }

XAnimTree *XAnim_AllocTree(XAnimSet *, void *(*)(int)) { return nullptr; }

void XAnim_InitNodePool() {}

void XAnim_ReleaseEndString() {}

void XAnim_ReleaseAnimSet(XAnimSet *) {}

void XAnim_ReleaseParts(XAnimParts *, int) {}

void XAnim_ReleaseTree(XAnimTree *, void (*)(void *, int, int), int) {}

void XModel_ReleaseParts(XModelPartsRecord *) {}

uint16_t dobj_serverSlotMap[DOBJ_SERVER_SLOT_COUNT];
uint16_t dobj_clientSlotMap[1][DOBJ_CLIENT_SLOT_COUNT];

DObj *DObj_RecordAtSlot(int slot)
{
    // No skeletal instance exists yet: distinct placeholder addresses stand in
    // for the pool's records.
    static char placeholders[DOBJ_POOL_SIZE];
    if (slot <= 0 || slot >= DOBJ_POOL_SIZE)
        return nullptr;
    return reinterpret_cast<DObj *>(&placeholders[slot]);
}

void DObj_SaveAllForAssetReload() {}

void DObj_RestoreAllAfterAssetReload() {}
