// Models and animation, as the engine core reaches them.
#pragma once

#include "universal/base.h"

struct XModel;
struct XAnimTree;
struct XAnimParts;
struct XModelPartsRecord;
struct XAnimSet;

void DObj_InitNoDuplicatePartsString();
void DObj_FreeNoDuplicatePartsString();
void DObj_InitRegistry();
// Clears the skeletal-instance registry's initialised flag (quit, restart).
void DObj_ShutdownRegistry();
// Around a change of asset contents: skeleton instances keep their model
// lists and are rebuilt afterwards.
void DObj_SaveAllForAssetReload();
void DObj_RestoreAllAfterAssetReload();
void IK_Init();
void IK_ResetStates();
XModel *Model_RegisterWithHunk(const char *name);
XAnimTree *XAnim_AllocTree(XAnimSet *animSet, void *(*alloc)(int size));
void XAnim_InitNodePool();
void XAnim_ReleaseEndString();
void XAnim_ReleaseAnimSet(XAnimSet *animSet);
void XAnim_ReleaseParts(XAnimParts *parts, int instance);
void XAnim_ReleaseTree(XAnimTree *tree, void (*freeFn)(void *tree, int size, int user), int user);
void XModel_ReleaseParts(XModelPartsRecord *parts);

// The skeletal-instance registry as the engine core reads it: the slot maps
// of server entities and of the local client's entities (slot 0 = none) and
// the record at a slot.
constexpr int DOBJ_POOL_SIZE = 3072;
constexpr int DOBJ_SERVER_SLOT_COUNT = 1024;
constexpr int DOBJ_CLIENT_SLOT_COUNT = 1792;
struct DObj;
extern uint16_t dobj_serverSlotMap[DOBJ_SERVER_SLOT_COUNT];
extern uint16_t dobj_clientSlotMap[1][DOBJ_CLIENT_SLOT_COUNT];
DObj *DObj_RecordAtSlot(int slot);
