// The registry of skeletal object instances: 3,072 records (record 0 is
// never handed out) given out round-robin from the last one taken, bound to
// entity numbers through the server slot map (and, with no user on the
// server, the other-side slot map).
#include "animation/xanim_local.h"

#include "universal/com_error.h"

#include <cstring>

// Hands out skeletal object records from a fixed pool and ties each to an entity through a slot
// map, where 0 means nothing is bound. Both create functions take a record, write its slot into
// their map and then build the object in place; the free functions go back through the map to
// release it. DObj_InitRegistry has to run first, since it sets the free count and search position
// that allocation relies on. The reset, save and restore passes reach records only through the
// maps.
uint16_t dobj_serverSlotMap[DOBJ_SERVER_SLOT_COUNT];
uint16_t dobj_clientSlotMap[1][DOBJ_CLIENT_SLOT_COUNT];

namespace
{
DObj dobj_pool[DOBJ_POOL_SIZE];
uint8_t dobj_inUse[DOBJ_POOL_SIZE];
int dobj_freeCount;
int dobj_lastSlot;
bool dobj_registryInitialised;

// The server has no local player whose entity could be an other-side index.
constexpr int DOBJ_NO_LOCAL_PLAYER = -1;

// Searches upward from the slot after the last one taken, then wraps to slot 1. With last slot
// 3,071 the first loop does not run and the search restarts at 1. A return of 0 means none is
// free.
int DObj_FindFreeRecord()
{
    for (int slot = dobj_lastSlot + 1; slot < DOBJ_POOL_SIZE; slot++)
    {
        if (!dobj_inUse[slot])
            return slot;
    }
    // The bound includes the last slot taken, which may have been freed since.
    for (int slot = 1; slot <= dobj_lastSlot; slot++)
    {
        if (!dobj_inUse[slot])
            return slot;
    }
    return 0;
}

// Takes a free record; with none left the map cannot go on.  Record 0 is
// reserved and is never built.
int DObj_TakeRecord()
{
    const int slot = DObj_FindFreeRecord();
    if (!slot)
        Com_RaiseError(ERR_DROP, "\025No free DObjs");
    dobj_inUse[slot] = 1;
    dobj_freeCount--;
    dobj_lastSlot = slot;
    return slot;
}

// Called after a build, so the create that uses up the last free record raises the error as well.
void DObj_CheckFreeCount()
{
    if (dobj_freeCount == 0)
        Com_RaiseError(ERR_DROP, "\025No free DObjs");
}

void DObj_FreeRecordAt(uint16_t *mapSlot)
{
    const int slot = *mapSlot;
    // An unbound entity holds 0, so freeing twice is harmless and record 0 is never released.
    if (!slot)
        return;
    *mapSlot = 0;
    dobj_inUse[slot] = 0;
    dobj_freeCount++;
    DObj_Release(&dobj_pool[slot]);
}
}  // namespace

void DObj_InitRegistry()
{
    DObj_NoteModelListChange();
    std::memset(dobj_pool, 0, sizeof(dobj_pool));
    std::memset(dobj_inUse, 0, sizeof(dobj_inUse));
    std::memset(dobj_serverSlotMap, 0, sizeof(dobj_serverSlotMap));
    std::memset(dobj_clientSlotMap, 0, sizeof(dobj_clientSlotMap));
    // Record 0 is left out of the count.
    dobj_freeCount = DOBJ_POOL_SIZE - 1;
    // The first search after this starts at slot 2; slot 1 is reached only on wrapping round.
    dobj_lastSlot = 1;
    dobj_registryInitialised = true;
}

// Only lowers the flag; the records and maps keep their contents.
void DObj_ShutdownRegistry() { dobj_registryInitialised = false; }

bool DObj_RegistryInitialised() { return dobj_registryInitialised; }

// Checks the range only, so a free record's address is returned too.
DObj *DObj_RecordAtSlot(int slot)
{
    if (slot <= 0 || slot >= DOBJ_POOL_SIZE)
        return nullptr;
    return &dobj_pool[slot];
}

int DObj_FreeRecordCount() { return dobj_freeCount; }

DObj *DObj_CreateForServerEntity(const DObjModelEntry *entries, int count, XAnimTree *tree, int entityNumber)
{
    if (entityNumber < 0 || entityNumber >= DOBJ_SERVER_SLOT_COUNT)
        Com_RaiseError(ERR_DROP, "DObj_CreateForServerEntity: bad entity number %i", entityNumber);
    const int slot = DObj_TakeRecord();
    dobj_serverSlotMap[entityNumber] = static_cast<uint16_t>(slot);
    DObj *dobj = &dobj_pool[slot];
    // Entity 0 is passed as 1; DObj_ComposeBones subtracts the one again from entityRef.
    DObj_BuildFromModelsWithFlags(entries, count, tree, dobj, entityNumber + 1, true, false, -1);
    DObj_CheckFreeCount();
    return dobj;
}

void DObj_FreeForServerEntity(int entityNumber)
{
    if (entityNumber < 0 || entityNumber >= DOBJ_SERVER_SLOT_COUNT)
        return;
    DObj_FreeRecordAt(&dobj_serverSlotMap[entityNumber]);
}

DObj *DObj_CreateForClientEntity(const DObjModelEntry *entries, int count, XAnimTree *tree, int index, int ownerByte)
{
    if (index < 0 || index >= DOBJ_CLIENT_SLOT_COUNT)
        Com_RaiseError(ERR_DROP, "DObj_CreateForClientEntity: bad index %i", index);
    const int slot = DObj_TakeRecord();
    dobj_clientSlotMap[0][index] = static_cast<uint16_t>(slot);
    DObj *dobj = &dobj_pool[slot];
    DObj_BuildFromModelsWithFlags(entries, count, tree, dobj, index + 1, false, index == DOBJ_NO_LOCAL_PLAYER,
                                  ownerByte);
    DObj_CheckFreeCount();
    return dobj;
}

void DObj_FreeForClientEntity(int index)
{
    if (index < 0 || index >= DOBJ_CLIENT_SLOT_COUNT)
        return;
    DObj_FreeRecordAt(&dobj_clientSlotMap[0][index]);
}

void DObj_ResetClientSkeletons()
{
    for (uint16_t slot : dobj_clientSlotMap[0])
    {
        if (!slot)
            continue;
        DObj &dobj = dobj_pool[slot];
        std::memset(dobj.localDoneBits, 0, sizeof(dobj.localDoneBits));
        std::memset(dobj.modelSpaceBits, 0, sizeof(dobj.modelSpaceBits));
        std::memset(dobj.finalDoneBits, 0, sizeof(dobj.finalDoneBits));
        dobj.skelStamp = 0;
        // With no matrices, DObj_IsSkeletonCurrent fails for whatever frame it is given, even
        // frame 0.
        dobj.boneMatrices = nullptr;
    }
}

void DObj_SaveAllForAssetReload()
{
    for (uint16_t slot : dobj_clientSlotMap[0])
    {
        if (slot)
            DObj_SaveModelList(&dobj_pool[slot]);
    }
    for (uint16_t slot : dobj_serverSlotMap)
    {
        if (slot)
            DObj_SaveModelList(&dobj_pool[slot]);
    }
}

// Bindings are untouched, so each object is rebuilt in the slot it already had.
void DObj_RestoreAllAfterAssetReload()
{
    for (uint16_t slot : dobj_clientSlotMap[0])
    {
        if (slot)
            DObj_RebuildFromSavedModels(&dobj_pool[slot]);
    }
    for (uint16_t slot : dobj_serverSlotMap)
    {
        if (slot)
            DObj_RebuildFromSavedModels(&dobj_pool[slot]);
    }
}
