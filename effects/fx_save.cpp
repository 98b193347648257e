// Effects in a saved game: the names of the definitions in use, the system
// record and its pools; restoring maps the saved definitions to this
// program's and checks every position, index and link before it takes the
// saved state.
#include "database/database.h"
#include "effects/fx_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_error.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Writes a system to a save stream and rebuilds it in a program whose addresses differ. The stream
// holds, in order, a name and identity for each definition, a zero byte, the raw system record,
// the raw pools, the identity of the pools and the bodies of physics elements. FX_RestoreSystem
// reads in that order, so both sides must change together. It loads the records into scratch
// copies and takes them over only once the checks pass. Then it maps definitions, drops elements
// that no longer fit and reads the bodies last.
constexpr int FX_SAVE_MAX_DEFS = 1024;

// An identity is the low 32 bits of an address, lowest byte first: 0x12345678 is written as 78 56
// 34 12. It serves only for comparing and for offsets, not for reaching memory.
void FX_WriteIdentity(MemFile *file, const void *address)
{
    const uint32_t value = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(address));
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    MemFile_WriteData(file, 4, bytes);
}

uint32_t FX_ReadIdentity(MemFile *file)
{
    uint8_t bytes[4] = {};
    MemFile_ReadData(file, 4, bytes);
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

void FX_WriteDefName(MemFile *file, const FxDef *def)
{
    // The terminating zero is written too, since the reader takes the name as a string. A
    // four-letter name takes 5 bytes, then 4 for the identity.
    MemFile_WriteData(file, static_cast<int>(std::strlen(def->name)) + 1, def->name);
    FX_WriteIdentity(file, def);
}

// Relies on Com_RaiseError not returning: running past it would be undefined behavior. Callers
// therefore need no return after this.
[[noreturn]] void FX_InvalidSave()
{
    Com_RaiseError(ERR_DROP, "\025Invalid save file\n");
    __builtin_unreachable();
}

bool FX_InRange(int value, int limit) { return value >= 0 && value < limit; }

bool FX_HandleOrNone(uint16_t handle, int limit) { return handle == FX_NONE || handle < limit; }

// Walks a free list linked through the records' first words; every index must
// lie in the pool and be met once.
template <class T>
bool FX_CheckFreeList(int32_t head, const T *pool, int limit, std::vector<uint8_t> &seen)
{
    for (int32_t index = head; index != -1;)
    {
        // The range test must come first, as it guards the lookup in seen. As no slot may be met
        // twice, a looped list fails instead of running forever. A head of -1 is an empty list and
        // passes.
        if (!FX_InRange(index, limit) || seen[index])
            return false;
        seen[index] = 1;
        std::memcpy(&index, &pool[index], sizeof(index));
    }
    return true;
}

// Checks the scratch copies before anything follows their links. Each pool has a map of slots
// already met, filled first from the free list and then from the live effects, so a slot that is
// both free and in use, or used twice, is refused.
bool FX_CheckRestoredState(const FxSystem &system, const FxSystemBuffers &pools)
{
    // A system saved while it was being sorted or iterated is refused, so saving must happen
    // outside of both.
    if (system.iteratorCount != 0)
        return false;
    // The three ring positions must stand in the order active, new, free, and span at most
    // FX_EFFECT_LIMIT - 1 slots.
    const int liveAndNew = system.firstFreeEffect - system.firstActiveEffect;
    if (system.firstNewEffect - system.firstActiveEffect < 0 || system.firstFreeEffect - system.firstNewEffect < 0 ||
        liveAndNew > FX_EFFECT_LIMIT - 1)
        return false;
    // No index may occur twice in the ring, or two positions would share one effect slot.
    std::vector<uint8_t> seen(FX_EFFECT_LIMIT, 0);
    for (uint16_t index : system.allEffectHandles)
    {
        if (index >= FX_EFFECT_LIMIT || seen[index])
            return false;
        seen[index] = 1;
    }
    if (system.activeElems < 0 || system.activeElems > FX_ELEM_LIMIT || system.activeTrailElems < 0 ||
        system.activeTrailElems > FX_TRAIL_ELEM_LIMIT || system.activeTrails < 0 ||
        system.activeTrails > FX_TRAIL_LIMIT || system.activeSpotLights < 0 ||
        system.activeSpotLights > FX_SPOT_LIGHT_LIMIT || system.activeClouds < 0 ||
        system.activeClouds > FX_CLOUD_LIMIT)
        return false;
    if (!FX_HandleOrNone(system.activeSpotLightEffect, FX_EFFECT_LIMIT) ||
        !FX_HandleOrNone(system.activeSpotLightElem, FX_ELEM_LIMIT))
        return false;
    const FxPriorityList &priority = system.priority;
    if (priority.count < 0 || priority.count > FX_EFFECT_LIMIT || priority.insertPos < 0 ||
        priority.insertPos > FX_EFFECT_LIMIT)
        return false;
    // Checks the slots between the sorted part and the new entries as well, not just those in use.
    for (uint16_t entry : priority.entries)
    {
        if (entry >= FX_EFFECT_LIMIT)
            return false;
    }

    std::vector<uint8_t> elemSeen(FX_ELEM_LIMIT, 0);
    std::vector<uint8_t> trailSeen(FX_TRAIL_LIMIT, 0);
    std::vector<uint8_t> trailElemSeen(FX_TRAIL_ELEM_LIMIT, 0);
    if (!FX_CheckFreeList(system.firstFreeElem, pools.elems, FX_ELEM_LIMIT, elemSeen) ||
        !FX_CheckFreeList(system.firstFreeTrail, pools.trails, FX_TRAIL_LIMIT, trailSeen) ||
        !FX_CheckFreeList(system.firstFreeTrailElem, pools.trailElems, FX_TRAIL_ELEM_LIMIT, trailElemSeen))
        return false;
    // The active spot light's element is claimed here, ahead of the effects' lists, so finding it
    // in the free list or in one of those lists is an error.
    if (system.activeSpotLightElem != FX_NONE)
    {
        if (elemSeen[system.activeSpotLightElem])
            return false;
        elemSeen[system.activeSpotLightElem] = 1;
    }

    // Runs up to firstFreeEffect, so effects that are in the ring but not yet active are checked
    // too.
    for (int p = system.firstActiveEffect; p != system.firstFreeEffect; p++)
    {
        const FxEffect &effect = pools.effects[system.allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (effect.owner >= FX_EFFECT_LIMIT)
            return false;
        for (int list = 0; list < 3; list++)
        {
            // The first element must have FX_NONE as its previous handle, and each later one must
            // point back to the element just visited.
            uint16_t previous = FX_NONE;
            // The sorted handle matters only for list 0: it must be FX_NONE or occur in that list.
            bool sortedFound = effect.firstSortedElemHandle == FX_NONE;
            for (uint16_t handle = effect.firstElemHandle[list]; handle != FX_NONE;)
            {
                if (handle >= FX_ELEM_LIMIT || elemSeen[handle])
                    return false;
                elemSeen[handle] = 1;
                const FxElem &elem = pools.elems[handle];
                if (elem.prevElemHandle != previous)
                    return false;
                if (list == 0 && handle == effect.firstSortedElemHandle)
                    sortedFound = true;
                previous = handle;
                handle = elem.nextElemHandle;
            }
            if (list == 0 && !sortedFound)
                return false;
        }
        for (uint16_t handle = effect.firstTrailHandle; handle != FX_NONE;)
        {
            if (handle >= FX_TRAIL_LIMIT || trailSeen[handle])
                return false;
            trailSeen[handle] = 1;
            const FxTrail &trail = pools.trails[handle];
            uint16_t last = FX_NONE;
            // The body checks e before the loop step reads its next link, so an index outside the
            // pool is never followed.
            for (uint16_t e = trail.firstElemHandle; e != FX_NONE; e = pools.trailElems[e].nextTrailElemHandle)
            {
                if (e >= FX_TRAIL_ELEM_LIMIT || trailElemSeen[e])
                    return false;
                trailElemSeen[e] = 1;
                last = e;
            }
            // An empty trail must have FX_NONE here, because last keeps that value when no element
            // is met.
            if (trail.lastElemHandle != last)
                return false;
            handle = trail.nextTrailHandle;
        }
    }
    return true;
}

// Links the identity a definition had in the saving program to the definition that this program
// found under the same name.
struct FxDefPair
{
    uint32_t oldIdentity;
    FxDef *def;
};

// Compares the low 32 bits only, just as they were written; the saved pointer itself is never
// followed. An unknown definition gives null, and FX_DropUnfitElems then clears out the effect's
// elements.
const FxDef *FX_MapDef(const std::vector<FxDefPair> &pairs, const FxDef *saved)
{
    const uint32_t identity = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(saved));
    for (const FxDefPair &pair : pairs)
    {
        if (pair.oldIdentity == identity)
            return pair.def;
    }
    return nullptr;
}

// Elements and trails whose element index does not fit the definition the
// effect now has (another definition under the saved name) are dropped.
void FX_DropUnfitElems(FxSystem *system, FxEffect *effect)
{
    // Without a definition the count is 0, so no index fits: all elements are freed, and the index
    // test on trails ends before the null definition is read.
    const int count = effect->def ? FX_ElemDefCount(effect->def) : 0;
    for (int list = 0; list < 3; list++)
    {
        for (uint16_t handle = effect->firstElemHandle[list]; handle != FX_NONE;)
        {
            // Read before the element may be freed, since its link cannot be relied on afterwards.
            const uint16_t next = system->elems[handle].nextElemHandle;
            const FxElemDef *elemDef = system->elems[handle].defIndex < count
                                           ? &effect->def->elemDefs[system->elems[handle].defIndex]
                                           : nullptr;
            // An index in range is not enough: the element type must also belong to the list the
            // element hangs in, or later walks over that list would meet the wrong type.
            if (!elemDef || FX_ElemList(elemDef->elemType) != list)
                FX_FreeElem(system, effect, handle, list);
            handle = next;
        }
    }
    bool trailsFit = true;
    for (uint16_t t = effect->firstTrailHandle; t != FX_NONE; t = system->trails[t].nextTrailHandle)
    {
        const FxTrail &trail = system->trails[t];
        if (trail.defIndex >= count || effect->def->elemDefs[trail.defIndex].elemType != FX_ELEM_TYPE_TRAIL)
            trailsFit = false;
    }
    // A single unfit trail ends the whole effect; trails are not removed one by one.
    if (!trailsFit)
        FX_KillEffect(system, effect);
}

// Saving and restoring both use this test to decide which elements have a body in the stream. The
// range check matters on restoring, where it runs before unfit elements are dropped.
bool FX_IsPhysicsElem(const FxEffect *effect, const FxElem &elem)
{
    if (!effect->def || elem.defIndex >= FX_ElemDefCount(effect->def))
        return false;
    const FxElemDef &elemDef = effect->def->elemDefs[elem.defIndex];
    return elemDef.elemType == FX_ELEM_TYPE_MODEL && (static_cast<uint32_t>(elemDef.flags) & FX_ELEM_USE_MODEL_PHYSICS);
}

int FX_SaveLoadedDefCallback(const FxDef *def, void *user)
{
    FX_WriteDefName(static_cast<MemFile *>(user), def);
    return 1;
}

void FX_SaveAssetCallback(XAssetHeader header, void *user)
{
    if (header.fx)
        FX_WriteDefName(static_cast<MemFile *>(user), header.fx);
}
}  // namespace

int FX_SaveEffectDefNameCallback(const FxDef *def, void *user) { return FX_SaveLoadedDefCallback(def, user); }

void FX_SaveEffectAssetNameCallback(XAssetHeader header, void *user) { FX_SaveAssetCallback(header, user); }

void FX_SaveLoadedEffectDefNames(MemFile *file) { FX_ForEachLoadedEffectDef(FX_SaveEffectDefNameCallback, file); }

void FX_SaveEffectAssetNames(MemFile *file)
{
    Com_ForEachAsset(ASSET_TYPE_FX, FX_SaveEffectAssetNameCallback, file, false);
}

void FX_SaveSystem(int localClientNum, MemFile *file)
{
    if (Com_UsingFastFiles())
        FX_SaveEffectAssetNames(file);
    else
        FX_SaveLoadedEffectDefNames(file);
    // Reads back as an empty name, which ends the list of definitions.
    const uint8_t end = 0;
    MemFile_WriteData(file, 1, &end);
    FxSystem *system = FX_GetSystem(localClientNum);
    FxSystemBuffers *buffers = FX_GetSystemBuffers(localClientNum);
    // The records go out as raw memory, pointers included, so the reading program must have the
    // same layout. The identity written after them lets those pointers be turned into offsets.
    MemFile_WriteData(file, static_cast<int>(sizeof(FxSystem)), system);
    MemFile_WriteData(file, static_cast<int>(sizeof(FxSystemBuffers)), buffers);
    FX_WriteIdentity(file, buffers);
    // Nothing is written to say which element a body belongs to, so the ring order and the order
    // within list 1 are what FX_RestoreSystem has to go by.
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        const FxEffect *effect = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        for (uint16_t h = effect->firstElemHandle[1]; h != FX_NONE; h = system->elems[h].nextElemHandle)
        {
            if (FX_IsPhysicsElem(effect, system->elems[h]))
                Phys_SaveBody(Phys_BodyOfHandle(system->elems[h].u.physObjId), file);
        }
    }
}

void FX_RestoreSystem(int localClientNum, MemFile *file, int msec)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    FxSystemBuffers *buffers = FX_GetSystemBuffers(localClientNum);
    // The handles of the current effects must go before the copy below overwrites the records that
    // hold them.
    FX_FreeAllHandles(system);

    std::vector<FxDefPair> pairs;
    for (;;)
    {
        const char *name = MemFile_ReadString(file);
        if (file->failed)
            FX_InvalidSave();
        if (!*name)
            break;
        // Up to 1024 definitions are taken; one more name makes the save invalid.
        if (static_cast<int>(pairs.size()) == FX_SAVE_MAX_DEFS)
            FX_InvalidSave();
        // Kept as a copy because the identity is read from the same stream before the name is
        // used.
        std::string copy(name);
        const uint32_t identity = FX_ReadIdentity(file);
        pairs.push_back({identity, FX_FindOrLoadEffectDef(copy.c_str())});
    }

    // The scratch copies are static to stay off the stack, so restores must not overlap.
    static FxSystem savedSystem;
    static FxSystemBuffers savedBuffers;
    MemFile_ReadData(file, static_cast<int>(sizeof(FxSystem)), &savedSystem);
    MemFile_ReadData(file, static_cast<int>(sizeof(FxSystemBuffers)), &savedBuffers);
    const uint32_t oldBuffers = FX_ReadIdentity(file);
    if (file->failed || !FX_CheckRestoredState(savedSystem, savedBuffers))
        FX_InvalidSave();
    // The visibility references must point at one of the saved buffers.
    const uint32_t visOffsets[2] = {static_cast<uint32_t>(offsetof(FxSystemBuffers, visState[0])),
                                    static_cast<uint32_t>(offsetof(FxSystemBuffers, visState[1]))};
    // Gives 0 or 1 for the buffer a saved pointer meant, or -1. The subtraction is unsigned, so an
    // address below the old pools wraps to a large offset and matches neither.
    auto visOffsetOf = [&](const FxVisState *saved) -> int {
        const uint32_t at = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(saved)) - oldBuffers;
        return at == visOffsets[0] ? 0 : at == visOffsets[1] ? 1 : -1;
    };
    const int readBuffer = visOffsetOf(savedSystem.visStateBufferRead);
    const int writeBuffer = visOffsetOf(savedSystem.visStateBufferWrite);
    // Reading and writing must use different buffers. A blocker count may equal
    // FX_VIS_BLOCKER_LIMIT, a full buffer, hence the limit plus one.
    if (readBuffer < 0 || writeBuffer < 0 || readBuffer == writeBuffer ||
        !FX_InRange(savedBuffers.visState[0].blockerCount, FX_VIS_BLOCKER_LIMIT + 1) ||
        !FX_InRange(savedBuffers.visState[1].blockerCount, FX_VIS_BLOCKER_LIMIT + 1))
        FX_InvalidSave();

    std::memcpy(system, &savedSystem, sizeof(FxSystem));
    std::memcpy(buffers, &savedBuffers, sizeof(FxSystemBuffers));
    // The clock is only ever moved back to msec, not forward.
    if (msec < system->msecNow)
        system->msecNow = msec;
    FX_RelocateSystem(system, buffers);
    // Rebuilt as addresses in the old program, so that the shift to the new pools fits them. With
    // old pools at 0x1000, new ones at 0x9000 and an offset of 0x200, 0x1200 plus 0x8000 gives
    // 0x9200.
    system->visStateBufferRead = reinterpret_cast<FxVisState *>(oldBuffers + visOffsets[readBuffer]);
    system->visStateBufferWrite = reinterpret_cast<FxVisState *>(oldBuffers + visOffsets[writeBuffer]);
    FX_RelocateVisState(system, reinterpret_cast<intptr_t>(buffers) - static_cast<intptr_t>(oldBuffers));
    system->visState = system->visStateBufferRead;

    // The saved handles mean nothing in this program. They are cleared in every slot, and then
    // effects in the ring get new ones.
    for (FxEffect &effect : buffers->effects)
        effect.handle = 0;
    std::vector<uint8_t> inRing(FX_EFFECT_LIMIT, 0);
    for (int p = system->firstActiveEffect; p != system->firstFreeEffect; p++)
    {
        const uint16_t index = system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)];
        inRing[index] = 1;
        FX_AllocHandle(&buffers->effects[index]);
    }
    for (int i = 0; i < FX_EFFECT_LIMIT; i++)
    {
        FxEffect &effect = buffers->effects[i];
        // Slots outside the ring get null, so no definition pointer of the old program stays
        // behind.
        effect.def = inRing[i] ? FX_MapDef(pairs, effect.def) : nullptr;
    }
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        FxEffect *effect = &buffers->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        // The saved bodies belong to the old program: the physics-model
        // elements get theirs from the stream.
        for (uint16_t h = effect->firstElemHandle[1]; h != FX_NONE; h = system->elems[h].nextElemHandle)
        {
            if (FX_IsPhysicsElem(effect, system->elems[h]))
                system->elems[h].u.physObjId = 0;
        }
        // Follows the clearing of the body ids, so an element freed here no longer carries an id
        // from the old program.
        FX_DropUnfitElems(system, effect);
    }
    // A separate pass, so that unfit elements are gone from all effects before the first body is
    // read.
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        FxEffect *effect = &buffers->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        for (uint16_t h = effect->firstElemHandle[1]; h != FX_NONE; h = system->elems[h].nextElemHandle)
        {
            FxElem &elem = system->elems[h];
            if (!FX_IsPhysicsElem(effect, elem))
                continue;
            const FxElemDef *elemDef = &effect->def->elemDefs[elem.defIndex];
            // The row comes from the effect's seed and the element's begin time and sequence, all
            // of them saved, so the body gets the model the element showed before.
            const int row = FX_RandomRow(effect->randomSeed, elem.msecBegin, elem.sequence);
            auto *model = static_cast<XModel *>(const_cast<void *>(FX_ElemVisual(elemDef, row)));
            PhysBody *body = Phys_RestoreBody(1, file, Phys_BuildModelGeometry(model, &elem, false));
            // An element whose body could not be restored stays in its list with the id 0.
            elem.u.physObjId = body ? Phys_HandleOfBody(body) : 0;
        }
    }
}
