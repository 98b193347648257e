// Effects: spawning, references, stopping, killing and the collection of
// effects that no longer have a reference.
#include "effects/fx_local.h"
#include "physobjects/physobjects.h"
#include "universal/com_compiledout.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"
#include "universal/math_matrix.h"
#include "universal/sys_services.h"

#include <cstdlib>
#include <cstring>
#include <sched.h>

namespace
{
constexpr float FX_IDENTITY_BOLT[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1};

// Returns the value held before the addition, and callers rely on that: the spawner uses it as its
// ring position, the lock tests the old lock bits, and the last iterator recognises itself by an
// old count of 1.
uint32_t FX_AtomicAdd(volatile uint32_t *value, uint32_t delta)
{
    return __atomic_fetch_add(value, delta, __ATOMIC_SEQ_CST);
}

int32_t FX_AtomicAdd(volatile int32_t *value, int32_t delta)
{
    return __atomic_fetch_add(value, delta, __ATOMIC_SEQ_CST);
}

// Whether the definition, or one reachable from it through attached effects
// and runner visuals, has an element that blocks sight.
bool FX_DefBlocksSight(const FxDef *def, int depth)
{
    if (!def || depth > 8)
        return false;
    const int count = FX_ElemDefCount(def);
    for (int i = 0; i < count; i++)
    {
        const FxElemDef &elem = def->elemDefs[i];
        if (static_cast<uint32_t>(elem.flags) & FX_ELEM_BLOCK_SIGHT)
            return true;
        if (FX_DefBlocksSight(elem.effectOnImpact, depth + 1) || FX_DefBlocksSight(elem.effectOnDeath, depth + 1) ||
            FX_DefBlocksSight(elem.effectEmitted, depth + 1))
            return true;
        if (elem.elemType == FX_ELEM_TYPE_RUNNER)
        {
            for (int v = 0; v < elem.visualCount; v++)
            {
                // A lone visual is stored directly in the union, while two or more sit behind the
                // array pointer, so the count decides which member may be read.
                const FxDef *runner =
                    elem.visualCount == 1 ? elem.visuals.instance.effectDef : elem.visuals.array[v].effectDef;
                if (FX_DefBlocksSight(runner, depth + 1))
                    return true;
            }
        }
    }
    return false;
}

// Looks at the definition's own elements, not at attached effects. The bolt and dynamic entity
// spawners use the answer to decide whether the entity number is recorded in the effect.
bool FX_DefNeedsEntity(const FxDef *def)
{
    const int count = FX_ElemDefCount(def);
    for (int i = 0; i < count; i++)
    {
        const FxElemDef &elem = def->elemDefs[i];
        if (elem.elemType == FX_ELEM_TYPE_TRAIL ||
            (static_cast<uint32_t>(elem.flags) & FX_ELEM_RUN_MASK) == FX_ELEM_RUN_RELATIVE_TO_EFFECT)
            return true;
    }
    return false;
}

// Puts the effect's trails back on the free list. Clearing a trail also wipes its element handles,
// so FX_FreeTrailElems must have emptied it first or those elements could no longer be reached.
void FX_ReturnTrails(FxSystem *system, FxEffect *effect)
{
    for (uint16_t handle = effect->firstTrailHandle; handle != FX_NONE;)
    {
        FxTrail *trail = &system->trails[handle];
        // Read before the slot is cleared, because the memset below destroys the link.
        const uint16_t next = trail->nextTrailHandle;
        int32_t head;
        do
        {
            head = system->firstFreeTrail;
            std::memset(trail, 0, sizeof(*trail));
            // A free trail keeps the index of the next free one in its first four bytes, which is
            // where FX_SpawnEffect reads it when it pops the list.
            std::memcpy(trail, &head, sizeof(head));
        } while (!__atomic_compare_exchange_n(&system->firstFreeTrail, &head, static_cast<int32_t>(handle), false,
                                              __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
        FX_AtomicAdd(&system->activeTrails, -1);
        handle = next;
    }
    effect->firstTrailHandle = FX_NONE;
}

template <class T>
void FX_PushFree(volatile int32_t *head, T *pool, int index)
{
    int32_t old;
    do
    {
        old = *head;
        std::memcpy(&pool[index], &old, sizeof(old));
    } while (!__atomic_compare_exchange_n(head, &old, index, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST));
}

// Frees the elements but leaves the trails attached to the effect; FX_ReturnTrails gives those
// back later. Each trail element holds one reference to the effect, which is dropped along with
// it.
void FX_FreeTrailElems(FxSystem *system, FxEffect *effect)
{
    for (uint16_t handle = effect->firstTrailHandle; handle != FX_NONE; handle = system->trails[handle].nextTrailHandle)
    {
        FxTrail *trail = &system->trails[handle];
        while (trail->firstElemHandle != FX_NONE)
        {
            const uint16_t elemHandle = trail->firstElemHandle;
            FxTrailElem *elem = &system->trailElems[elemHandle];
            trail->firstElemHandle = elem->nextTrailElemHandle;
            std::memset(elem, 0, sizeof(*elem));
            FX_PushFree(&system->firstFreeTrailElem, system->trailElems, elemHandle);
            FX_AtomicAdd(&system->activeTrailElems, -1);
            FX_DelRefToEffect(system, effect);
        }
        trail->lastElemHandle = FX_NONE;
    }
}

// The spot light element is tracked in the system rather than in the effect's three lists, so it
// needs its own release. activeSpotLights is left alone here: the effect keeps its claim on the
// light until it is collected or replaced.
void FX_FreeSpotLightElem(FxSystem *system, FxEffect *effect)
{
    if (!system->activeSpotLights || system->activeSpotLightEffect != FX_EffectIndexOf(system, effect) ||
        system->activeSpotLightElem == FX_NONE)
        return;
    const uint16_t handle = system->activeSpotLightElem;
    system->activeSpotLightElem = FX_NONE;
    std::memset(&system->elems[handle], 0, sizeof(FxElem));
    FX_PushFree(&system->firstFreeElem, system->elems, handle);
    FX_AtomicAdd(&system->activeElems, -1);
    FX_AtomicAdd(&system->activeSpotLightElems, -1);
    FX_DelRefToEffect(system, effect);
}

// FX_FreeElem moves the list head to the next element, so the loop rereads the head until the list
// is empty. The effect may lose its last reference on the way, but its slot stays intact until
// garbage collection.
void FX_FreeAllElems(FxSystem *system, FxEffect *effect)
{
    for (int list = 0; list < 3; list++)
    {
        while (effect->firstElemHandle[list] != FX_NONE)
            FX_FreeElem(system, effect, effect->firstElemHandle[list], list);
    }
    FX_FreeTrailElems(system, effect);
    FX_FreeSpotLightElem(system, effect);
}

// The count shares the status word with the reference count, the flags and the lock, hence the
// mask and shift.
uint32_t FX_OwnedCount(const FxEffect *effect)
{
    return (effect->status & FX_STATUS_OWNED_EFFECTS_MASK) >> FX_STATUS_OWNED_EFFECTS_SHIFT;
}

void FX_AxisFromQuatFrame(const FxSpatialFrame *frame, float axis[3][3]) { Math_QuatToMatrix33(frame->quat, axis); }
}  // namespace

void FX_FrameToAxis(const FxSpatialFrame *frame, float axis[3][3]) { FX_AxisFromQuatFrame(frame, axis); }

int FX_RefCount(const FxEffect *effect) { return static_cast<int>(effect->status & FX_STATUS_REF_COUNT_MASK); }

bool FX_DefHasSpotLight(const FxDef *def)
{
    const int count = FX_ElemDefCount(def);
    for (int i = 0; i < count; i++)
    {
        if (def->elemDefs[i].elemType == FX_ELEM_TYPE_SPOT_LIGHT)
            return true;
    }
    return false;
}

// Spin lock kept in the upper part of the status word. Whoever adds a unit while the lock bits
// were zero owns it; others take their unit back and yield. It is not recursive: a thread that
// locks the same effect twice waits for itself.
void FX_LockEffect(FxEffect *effect)
{
    for (;;)
    {
        const uint32_t before = FX_AtomicAdd(&effect->status, FX_STATUS_LOCK_UNIT);
        if (!(before & FX_STATUS_LOCK_MASK))
            return;
        FX_AtomicAdd(&effect->status, static_cast<uint32_t>(-static_cast<int32_t>(FX_STATUS_LOCK_UNIT)));
        sched_yield();
    }
}

void FX_UnlockEffect(FxEffect *effect)
{
    // The status is unsigned, so the unit is subtracted by adding its two's complement. The other
    // status fields keep their values.
    FX_AtomicAdd(&effect->status, static_cast<uint32_t>(-static_cast<int32_t>(FX_STATUS_LOCK_UNIT)));
}

// Registers the caller as one of any number of concurrent iterators. While a count is held,
// garbage collection cannot start, so ring positions are not rearranged under the walk. Pair it
// with FX_EndIteratingOverEffects; the result is always true.
bool FX_BeginIteratingOverEffects(FxSystem *system)
{
    for (;;)
    {
        int32_t count = system->iteratorCount;
        // A negative count means the collector has exclusive use of the ring. Compare-and-exchange
        // is used instead of a plain add, so that -1 is never raised to 0 by a waiting iterator.
        if (count < 0)
        {
            sched_yield();
            continue;
        }
        if (__atomic_compare_exchange_n(&system->iteratorCount, &count, count + 1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            return true;
    }
}

void FX_EndIteratingOverEffects(FxSystem *system)
{
    // An old value of 1 means this was the last iterator, the first moment at which collection can
    // get exclusive access.
    if (FX_AtomicAdd(&system->iteratorCount, -1) == 1)
        FX_RunGarbageCollection(system);
}

void FX_AddRefToEffect(FxSystem *, FxEffect *effect) { FX_AtomicAdd(&effect->status, 1u); }

// The owner is told while the count is still 1, then the count falls to 0. With no references left
// the call does nothing, since a decrement from 0 would borrow from the other fields in the status
// word.
void FX_DelRefToEffect(FxSystem *system, FxEffect *effect)
{
    if (FX_RefCount(effect) == 0)
        return;
    if (FX_RefCount(effect) == 1)
        FX_EffectNoLongerReferenced(system, effect, 0);
    FX_AtomicAdd(&effect->status, static_cast<uint32_t>(-1));
}

// Gives back what an owned effect holds on its owner: one unit of the owned count and one
// reference, both added in FX_SpawnEffect. If that was the owner's last reference, the same
// happens one level up, so a chain of owners can unwind in a single call.
void FX_EffectNoLongerReferenced(FxSystem *system, FxEffect *effect, int depth)
{
    // The depth serves this diagnostic alone. The upper bound limits the output to depths 21 to 39
    // when a chain runs very long.
    if (depth > 20 && depth < 40)
    {
        // The owner index has not been range checked yet at this point, so the modulo keeps the
        // address inside the pool for the message.
        FxEffect *ownerEffect = &system->effects[effect->owner % FX_EFFECT_LIMIT];
        Com_PrintDeveloperToChannel(CON_CHANNEL_FX,
                                    "-------------------------------------------------------------------\n");
        Com_PrintDeveloperToChannel(CON_CHANNEL_FX, "FX_EffectNoLongerReferenced() potential stack overflow, call %u\n",
                                    static_cast<unsigned>(depth));
        Com_PrintDeveloperToChannel(CON_CHANNEL_FX, "effect 0x%08x \"%s\", status 0x%08x, owner 0x%08x\n",
                                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(effect)),
                                    effect->def ? effect->def->name : "", static_cast<unsigned>(effect->status),
                                    static_cast<unsigned>(reinterpret_cast<uintptr_t>(ownerEffect)));
    }
    const int index = FX_EffectIndexOf(system, effect);
    if (!(effect->status & FX_STATUS_SELF_OWNED) && effect->owner != index && effect->owner < FX_EFFECT_LIMIT)
    {
        FxEffect *owner = &system->effects[effect->owner];
        if (FX_OwnedCount(owner))
            FX_AtomicAdd(&owner->status, static_cast<uint32_t>(-static_cast<int32_t>(FX_STATUS_OWNED_EFFECTS_UNIT)));
        if (FX_RefCount(owner) == 1)
            FX_EffectNoLongerReferenced(system, owner, depth + 1);
        if (FX_RefCount(owner))
            FX_AtomicAdd(&owner->status, static_cast<uint32_t>(-1));
    }
    // The slot is not released here, because iterators may still be looking at it. The flag leaves
    // that to FX_RunGarbageCollection.
    system->needsGarbageCollection = 1;
}

// Unlinks the element from the given list, clears its slot, returns it to the pool and drops its
// reference to the effect. The list number must be the one the element is in, because an element
// without a predecessor replaces that list's head.
void FX_FreeElem(FxSystem *system, FxEffect *effect, uint16_t elemHandle, int list)
{
    FxElem *elem = &system->elems[elemHandle];
    if (elem->prevElemHandle == FX_NONE)
        effect->firstElemHandle[list] = elem->nextElemHandle;
    else
        system->elems[elem->prevElemHandle].nextElemHandle = elem->nextElemHandle;
    if (elem->nextElemHandle != FX_NONE)
        system->elems[elem->nextElemHandle].prevElemHandle = elem->prevElemHandle;
    // The sorted part is a tail of list 0 marked by its first element, so removing that element
    // moves the mark on to its successor.
    if (list == 0 && effect->firstSortedElemHandle == elemHandle)
        effect->firstSortedElemHandle = elem->nextElemHandle;
    const FxElemDef *elemDef =
        effect->def && elem->defIndex < FX_ElemDefCount(effect->def) ? &effect->def->elemDefs[elem->defIndex] : nullptr;
    // The union holds a physics handle just for model elements that use physics, so type and flag
    // are checked before it is read. This must come before the memset, which would lose the handle
    // and leave the body behind.
    if (elemDef && elemDef->elemType == FX_ELEM_TYPE_MODEL &&
        (static_cast<uint32_t>(elemDef->flags) & FX_ELEM_USE_MODEL_PHYSICS) && elem->u.physObjId)
    {
        Sys_AcquireLock(CRITSECT_PHYSICS);
        Phys_ReleaseBody(1, Phys_BodyOfHandle(elem->u.physObjId));
        Sys_ReleaseLock(CRITSECT_PHYSICS);
    }
    std::memset(elem, 0, sizeof(*elem));
    FX_PushFree(&system->firstFreeElem, system->elems, elemHandle);
    FX_AtomicAdd(&system->activeElems, -1);
    FX_DelRefToEffect(system, effect);
}

// Ends looping emission for this effect and for the effects it owns. Elements already alive are
// kept, and they keep their references.
void FX_StopEffect(FxSystem *system, FxEffect *effect)
{
    // Pending looping elements account for one reference, so clearing the flag and dropping the
    // reference belong together. A second call finds the flag clear and does not drop it again.
    if (effect->status & FX_STATUS_HAS_PENDING_LOOP_ELEMS)
    {
        __atomic_fetch_and(&effect->status, ~FX_STATUS_HAS_PENDING_LOOP_ELEMS, __ATOMIC_SEQ_CST);
        FX_DelRefToEffect(system, effect);
    }
    if (!FX_OwnedCount(effect))
        return;
    const int index = FX_EffectIndexOf(system, effect);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        // Positions count upwards without wrapping and are reduced to a ring slot with the mask,
        // which requires FX_EFFECT_LIMIT to be a power of two.
        FxEffect *other = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (other != effect && other->owner == index && FX_RefCount(other) && !(other->status & FX_STATUS_SELF_OWNED))
            FX_StopEffect(system, other);
    }
}

// Stops the effect, frees its elements, then kills the effects it still owns. The callers here
// hold the effect's lock. The extra reference keeps the count above zero until the last line, so
// the owner is not notified halfway through.
void FX_KillEffect(FxSystem *system, FxEffect *effect)
{
    FX_AddRefToEffect(system, effect);
    FX_StopEffect(system, effect);
    FX_FreeAllElems(system, effect);
    const int index = FX_EffectIndexOf(system, effect);
    int steps = 0;
    // Stops early once no owned effects remain. An owned effect that is also held through a handle
    // survives its kill and keeps the count up; then the end of the ring ends the loop.
    for (int p = system->firstActiveEffect;
         p != system->firstNewEffect && FX_OwnedCount(effect) && steps < FX_EFFECT_LIMIT; p++, steps++)
    {
        FxEffect *other = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (other == effect || other->owner != index || (other->status & FX_STATUS_SELF_OWNED) || !FX_RefCount(other))
            continue;
        FX_LockEffect(other);
        FX_KillEffect(system, other);
        FX_UnlockEffect(other);
    }
    FX_DelRefToEffect(system, effect);
}

// For a caller giving up its own reference, which is dropped in both cases. Killing removes the
// live elements too; otherwise they remain and keep the effect referenced.
void FX_ThroughWithEffect(FxSystem *system, FxEffect *effect, bool kill)
{
    if (kill)
    {
        FX_LockEffect(effect);
        FX_KillEffect(system, effect);
        FX_UnlockEffect(effect);
    }
    else
    {
        FX_StopEffect(system, effect);
    }
    FX_DelRefToEffect(system, effect);
}

// Unreferenced effects are skipped as they merely wait for collection, which the closing call may
// run. Effects still held through handles lose their elements but keep their slots.
void FX_KillAllEffects(FxSystem *system)
{
    if (!system->isInitialized)
        return;
    FX_BeginIteratingOverEffects(system);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        FxEffect *effect = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (!FX_RefCount(effect))
            continue;
        FX_LockEffect(effect);
        FX_KillEffect(system, effect);
        FX_UnlockEffect(effect);
    }
    FX_EndIteratingOverEffects(system);
}

void FX_KillEffectDef(FxSystem *system, const FxDef *def)
{
    if (!system->isInitialized)
        return;
    FX_BeginIteratingOverEffects(system);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        FxEffect *effect = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (!FX_RefCount(effect) || effect->def != def)
            continue;
        FX_LockEffect(effect);
        FX_KillEffect(system, effect);
        FX_UnlockEffect(effect);
    }
    FX_EndIteratingOverEffects(system);
}

// Selects effects whose definition is either of the two given. For an effect spawned with a mark
// entity, the low 12 bits of the packed bolt word hold that entity's number.
void FX_StopEffectsOnEntity(FxSystem *system, int markEntnum, const FxDef *const defs[2])
{
    for (int p = system->firstActiveEffect; p != system->firstFreeEffect; p++)
    {
        FxEffect *effect = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (static_cast<int>(effect->boltAndSortOrder & 0xfff) != markEntnum)
            continue;
        if (effect->def != defs[0] && effect->def != defs[1])
            continue;
        FX_LockEffect(effect);
        FX_StopEffect(system, effect);
        FX_UnlockEffect(effect);
    }
}

// Compacts the ring so that live effects are contiguous, and clears the slots without references.
// It gives up if there is nothing to do or anyone is iterating; the request flag then stays set
// for a later call.
void FX_RunGarbageCollection(FxSystem *system)
{
    if (!system->needsGarbageCollection && !(FX_DvarEnabled(fx_priority_enable) && system->priority.dirty))
        return;
    int32_t expected = 0;
    // Changing 0 to -1 claims the ring: it fails while iterators are registered, and it holds back
    // new ones until the count is reset at the end.
    if (!__atomic_compare_exchange_n(&system->iteratorCount, &expected, -1, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST))
        return;
    if (FX_PriorityListNeedsWork(system))
        FX_RebuildPriorityList(system);
    if (system->needsGarbageCollection)
    {
        system->needsGarbageCollection = 0;
        uint16_t collected[FX_EFFECT_LIMIT];
        int collectedCount = 0;
        int write = system->firstNewEffect;
        // Walks from newest to oldest and packs live effects against the top, keeping their order.
        // The write position never falls below the read position, so no unread entry is
        // overwritten. With positions 10 to 13 holding A dead, B live, C dead and D live, D stays
        // at 13 and B moves to 12; A and C then fill 10 and 11, and the first active position
        // becomes 12.
        for (int p = system->firstNewEffect - 1; p - system->firstActiveEffect >= 0; p--)
        {
            const uint16_t index = system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)];
            FxEffect *effect = &system->effects[index];
            if (FX_RefCount(effect))
            {
                write--;
                system->allEffectHandles[write & (FX_EFFECT_LIMIT - 1)] = index;
                continue;
            }
            FX_ReturnTrails(system, effect);
            // Gives up the effect's claim on the single spot light, so that FX_SpawnEffect accepts
            // another effect with one.
            if (system->activeSpotLights && system->activeSpotLightEffect == index)
            {
                FX_AtomicAdd(&system->activeSpotLights, -1);
                system->activeSpotLightEffect = FX_NONE;
            }
            collected[collectedCount++] = index;
        }
        // The collected effects go, in ring order, just below the new first
        // live position; they are the last free positions to be taken again.
        const int firstActive = system->firstActiveEffect;
        for (int i = 0; i < collectedCount; i++)
        {
            // The dead effects were gathered from newest to oldest, so reading the array backwards
            // restores their ring order.
            const uint16_t index = collected[collectedCount - 1 - i];
            system->allEffectHandles[(firstActive + i) & (FX_EFFECT_LIMIT - 1)] = index;
            FxEffect *effect = &system->effects[index];
            FX_FreeHandle(effect);
            std::memset(effect, 0, sizeof(*effect));
        }
        system->firstActiveEffect = firstActive + collectedCount;
    }
    system->iteratorCount = 0;
}

// --- Spawning ----------------------------------------------------------------------

uint32_t FX_SpawnEffect(FxSystem *system, const FxDef *def, int msecBegin, const float origin[3],
                        const float axis[3][3], int boneIndex, int entNum, int runnerSortOrder, uint16_t owner,
                        int markEntnum, const float *boltOffset)
{
    Com_ProfileMark(0, "FX_SpawnEffect");
    if (!def || !system->isInitialized)
        return 0;
    if (FX_DvarEnabled(fx_cull_effect_spawn))
    {
        const int count = def->loopingElemCount + def->oneShotElemCount;
        bool anyKept = false;
        // One element that passes the cull test is enough to spawn the whole effect.
        for (int i = 0; i < count && !anyKept; i++)
            anyKept = !FX_CullElemForSpawn(system, &def->elemDefs[i], origin);
        if (!anyKept)
            return 0;
    }
    const bool hasSpotLight = FX_DefHasSpotLight(def);
    if (hasSpotLight && system->activeSpotLights)
        return 0;

    // Reserves a position by advancing the counter. The slot stays hidden from walks bounded by
    // firstNewEffect until that counter is advanced below.
    int position = FX_AtomicAdd(&system->firstFreeEffect, 1);
    uint16_t index;
    bool reused = false;
    // At most FX_EFFECT_LIMIT - 1 positions may be in use. If the first active position is 5, the
    // last one accepted is 5 + FX_EFFECT_LIMIT - 2.
    if (position - system->firstActiveEffect <= FX_EFFECT_LIMIT - 2)
    {
        index = system->allEffectHandles[position & (FX_EFFECT_LIMIT - 1)];
    }
    else
    {
        int32_t expected = position + 1;
        // The ring is full, so the reservation is undone. The exchange succeeds only when this is
        // the newest reservation, so later ones must be undone first. A failed exchange overwrites
        // the expected value, which is why it is set again.
        while (!__atomic_compare_exchange_n(&system->firstFreeEffect, &expected, position, false, __ATOMIC_SEQ_CST,
                                            __ATOMIC_SEQ_CST))
            expected = position + 1;
        index = FX_FindEffectToReplace(system, owner, def);
        if (index == FX_NONE)
            return 0;
        // The victim's slot is taken over directly instead of going through collection, so its
        // elements, trails and spot light claim have to be released here.
        FxEffect *victim = &system->effects[index];
        FX_LockEffect(victim);
        FX_KillEffect(system, victim);
        FX_UnlockEffect(victim);
        FX_ReturnTrails(system, victim);
        if (system->activeSpotLights && system->activeSpotLightEffect == index)
        {
            FX_AtomicAdd(&system->activeSpotLights, -1);
            system->activeSpotLightEffect = FX_NONE;
        }
        reused = true;
    }

    FxEffect *effect = &system->effects[index];
    FX_FreeHandle(effect);
    // The effect stays locked from here until its first elements have been spawned.
    effect->status = FX_STATUS_LOCK_UNIT;
    const uint32_t handle = FX_AllocHandle(effect);
    effect->def = def;
    // One reference belongs to the returned handle. A looping definition starts with two, the
    // second being held by the pending loop flag until FX_StopEffect clears it.
    effect->status = FX_STATUS_LOCK_UNIT | 1u;
    if (def->msecLoopingLife)
        effect->status = FX_STATUS_LOCK_UNIT | FX_STATUS_HAS_PENDING_LOOP_ELEMS | 2u;
    for (uint16_t &head : effect->firstElemHandle)
        head = FX_NONE;
    effect->firstSortedElemHandle = FX_NONE;
    effect->shade = (def->flags & 1) ? 0 : 255;
    std::memcpy(effect->boltOffset, boltOffset ? boltOffset : FX_IDENTITY_BOLT, sizeof(effect->boltOffset));
    effect->msecBegin = msecBegin;
    effect->msecLastUpdate = msecBegin;
    effect->distanceTravelled = 0.0f;

    if (FX_DefBlocksSight(def, 0))
    {
        // Effects that block sight take their seed from the start time, so equal start times give
        // equal seeds. The result lies in 0 to 478: for msecBegin 1000 the mixed value is
        // 216544011, shifted right by 17 it is 1652, and 1652 * 479 >> 15 gives 24.
        const uint32_t mixed = static_cast<uint32_t>(msecBegin) * 214013u + 2531011u;
        effect->randomSeed = static_cast<uint16_t>(((mixed >> 17) * 479u) >> 15);
    }
    else
    {
        // Scales a 31-bit random number to 0 to 478. The product needs 64 bits, as it would
        // overflow 32.
        effect->randomSeed = static_cast<uint16_t>((static_cast<uint64_t>(std::rand()) * 479u) >> 31);
    }

    effect->firstTrailHandle = FX_NONE;
    const int elemCount = FX_ElemDefCount(def);
    // Takes one trail from the free list per trail element. If the pool runs dry, the effect
    // carries on with the trails it has. Each trail is put in front, so the list runs in reverse
    // definition order.
    for (int i = 0; i < elemCount; i++)
    {
        if (def->elemDefs[i].elemType != FX_ELEM_TYPE_TRAIL)
            continue;
        int32_t head;
        int32_t next;
        do
        {
            head = system->firstFreeTrail;
            // This break leaves just the retry loop, so the empty list is tested again below to
            // leave the outer loop.
            if (head < 0)
                break;
            std::memcpy(&next, &system->trails[head], sizeof(next));
        } while (!__atomic_compare_exchange_n(&system->firstFreeTrail, &head, next, false, __ATOMIC_SEQ_CST,
                                              __ATOMIC_SEQ_CST));
        if (head < 0)
            break;
        FX_AtomicAdd(&system->activeTrails, 1);
        FxTrail *trail = &system->trails[head];
        trail->nextTrailHandle = effect->firstTrailHandle;
        trail->firstElemHandle = FX_NONE;
        trail->lastElemHandle = FX_NONE;
        trail->defIndex = static_cast<uint8_t>(i);
        trail->sequence = 0;
        effect->firstTrailHandle = static_cast<uint16_t>(head);
    }

    if (hasSpotLight)
    {
        FX_AtomicAdd(&system->activeSpotLights, 1);
        system->activeSpotLightEffect = index;
        system->activeSpotLightElem = FX_NONE;
    }

    // A top-level effect is its own owner and is marked as such, which keeps it out of the owner
    // bookkeeping. Otherwise the owner gains a reference and an owned unit in one atomic add, and
    // stays alive as long as this effect is referenced.
    if (owner == FX_NONE)
    {
        effect->owner = index;
        effect->status = effect->status | FX_STATUS_SELF_OWNED;
    }
    else
    {
        effect->owner = owner;
        FX_AtomicAdd(&system->effects[owner].status, 1u + FX_STATUS_OWNED_EFFECTS_UNIT);
    }

    // Packs the attachment into one word: the top two bits tell the kind, bits 12 to 19 hold the
    // sort order, and the low 12 bits hold a bone or mark entity. Bone 5 on entity 3 with sort
    // order 2 gives 0x40602005. Without a bone the entity field starts at bit 20 and is 10 bits
    // wide, so readers must check the kind first.
    uint32_t bolt;
    if (boneIndex != FX_BONE_NONE)
        bolt = static_cast<uint32_t>(boneIndex & 0xfff) | static_cast<uint32_t>(entNum & 0x1ff) << 21 | 1u << 30;
    else if (entNum != FX_ENT_NONE)
        bolt = 0xfffu | static_cast<uint32_t>(entNum & 0x3ff) << 20 | 2u << 30;
    else if (markEntnum != FX_MARK_ENT_NONE)
        bolt = static_cast<uint32_t>(markEntnum & 0xfff) | 511u << 21 | 3u << 30;
    else
        bolt = 0xfffu | 511u << 21;
    effect->boltAndSortOrder = bolt | static_cast<uint32_t>(runnerSortOrder & 0xff) << 12;

    Math_QuatFromAxis(axis, effect->frameAtSpawn.quat);
    std::memcpy(effect->frameAtSpawn.origin, origin, sizeof(effect->frameAtSpawn.origin));
    effect->frameNow = effect->frameAtSpawn;
    effect->framePrev = effect->frameAtSpawn;

    if (!reused)
    {
        // Positions are published strictly in order: position 7 waits until firstNewEffect is 7,
        // then sets it to 8. Walks that stop at firstNewEffect therefore see no slot that is still
        // being filled. A reused slot already has a published position and skips this.
        while (__atomic_load_n(&system->firstNewEffect, __ATOMIC_SEQ_CST) != position)
            sched_yield();
        __atomic_store_n(&system->firstNewEffect, position + 1, __ATOMIC_SEQ_CST);
    }
    if (FX_DvarEnabled(fx_priority_enable))
        FX_AddToPriorityList(system, index);

    FX_SpawnEffectElems(system, effect);
    FX_UnlockEffect(effect);
    return handle;
}

// Spawns without bone or entity attachment. The caller owns the reference behind a nonzero handle
// and gives it back with FX_ReleaseEffectByHandle.
uint32_t FX_SpawnEffectAt(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3],
                          int markEntnum)
{
    if (!FX_DvarEnabled(fx_enable))
        return 0;
    return FX_SpawnEffect(FX_GetSystem(0), def, msecBegin, origin, axis, FX_BONE_NONE, FX_ENT_NONE,
                          FX_SORT_ORDER_DEFAULT, FX_NONE, markEntnum, nullptr);
}

// Fire and forget: the handle's reference is dropped at once, so the effect lasts as long as its
// elements, pending loop or owned effects refer to it.
void FX_PlayEffectWithMarkEntity(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3],
                                 int markEntnum)
{
    const uint32_t handle = FX_SpawnEffectAt(def, msecBegin, origin, axis, markEntnum);
    FX_ReleaseEffectByHandle(handle);
}

void FX_PlayEffect(const FxDef *def, int msecBegin, const float origin[3], const float axis[3][3])
{
    FX_PlayEffectWithMarkEntity(def, msecBegin, origin, axis, FX_MARK_ENT_NONE);
}

uint32_t FX_SpawnBoltedEffect(const FxDef *def, int msecBegin, int boneIndex, int entNum, const float origin[3],
                              const float axis[3][3])
{
    // The bone's frame comes from client code; without it nothing is placed.
    if (!FX_DvarEnabled(fx_enable) || !FX_ClientMarksActive())
        return 0;
    // The entity is recorded just for definitions that need it; the bone index is passed on in
    // either case.
    return FX_SpawnEffect(FX_GetSystem(0), def, msecBegin, origin, axis, boneIndex,
                          def && FX_DefNeedsEntity(def) ? entNum : FX_ENT_NONE, FX_SORT_ORDER_DEFAULT, FX_NONE,
                          FX_MARK_ENT_NONE, nullptr);
}

// Places the effect at the entity's current pose. Returns 0 if the entity has no pose.
uint32_t FX_SpawnEffectOnDynEnt(const FxDef *def, int msecBegin, int dynEntId)
{
    if (!def || !FX_DvarEnabled(fx_enable))
        return 0;
    const DynEntityPose *pose = DynEnt_GetPoseById(static_cast<uint16_t>(dynEntId));
    if (!pose)
        return 0;
    float axis[3][3];
    Math_QuatToMatrix33(pose->quat, axis);
    int entNum = FX_ENT_NONE;
    if (FX_DefNeedsEntity(def))
    {
        if (dynEntId > 1024)
            return 0;
        entNum = dynEntId;
    }
    return FX_SpawnEffect(FX_GetSystem(0), def, msecBegin, pose->origin, axis, FX_BONE_NONE, entNum,
                          FX_SORT_ORDER_DEFAULT, FX_NONE, FX_MARK_ENT_NONE, nullptr);
}

void FX_ReleaseEffectByHandle(uint32_t handle)
{
    FxEffect *effect = FX_EffectFromHandle(handle);
    if (effect)
        FX_DelRefToEffect(FX_GetSystem(0), effect);
}

// Changes the current frame alone; the spawn frame and the previous frame keep their values.
void FX_SetEffectOrigin(FxEffect *effect, const float origin[3])
{
    std::memcpy(effect->frameNow.origin, origin, sizeof(effect->frameNow.origin));
}

void FX_SetEffectAxis(FxEffect *effect, const float axis[3][3]) { Math_QuatFromAxis(axis, effect->frameNow.quat); }

// Restarts the effect in place at the given time, with the same slot and handle. Effects without
// references or definition are ignored.
void FX_RetriggerEffect(FxSystem *system, FxEffect *effect, int msec)
{
    if (!FX_RefCount(effect) || !effect->def)
        return;
    FX_LockEffect(effect);
    // This reference either becomes the one behind the pending loop flag or is dropped near the
    // end. A looping effect with 2 references goes to 3, back to 2 in FX_StopEffect, and stays at
    // 2; one without a loop goes from 1 to 2 and back to 1, apart from references taken by new
    // elements.
    FX_AddRefToEffect(system, effect);
    const FxDef *def = effect->def;
    if (effect->status & FX_STATUS_HAS_PENDING_LOOP_ELEMS)
    {
        // Looping elements due up to the last update are spawned with the old start time, before
        // the times below are overwritten.
        FX_SpawnPendingLoopingElems(system, effect, 0, def->loopingElemCount, &effect->framePrev, &effect->frameNow,
                                    effect->msecBegin, effect->msecLastUpdate);
        FX_StopEffect(system, effect);
    }
    FX_ClientEffectHook();
    effect->msecBegin = msec;
    effect->msecLastUpdate = msec;
    effect->distanceTravelled = 0.0f;
    FX_SpawnLoopingFirst(system, effect, 0, def->loopingElemCount, &effect->frameNow, &effect->frameNow, msec, msec);
    FX_SpawnOneShotElems(system, effect, def->loopingElemCount, def->oneShotElemCount, &effect->frameNow, msec);
    // The flag takes over the reference added above, so it must not be dropped in this case.
    if (def->msecLoopingLife)
        __atomic_fetch_or(&effect->status, FX_STATUS_HAS_PENDING_LOOP_ELEMS, __ATOMIC_SEQ_CST);
    else
        FX_DelRefToEffect(system, effect);
    FX_SortElems(system, effect);
    FX_UnlockEffect(effect);
}
