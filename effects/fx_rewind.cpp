// Effects around zone changes: a rewind kills the live effects (marking the
// self-owned ones that had started) before definitions may go away, and the
// respawn restarts the marked ones from their own start afterwards.
#include "effects/fx_local.h"

#include <cstring>

namespace
{
// Ends the effects of a system when its clock is set back and starts the self-owned ones that had
// already begun again from their own begin time. FX_RewindSystem leaves a bit in restartList and
// one extra reference for each of these; FX_RespawnMarkedEffects takes over both, so it must run
// before another rewind clears the bits. FX_RestartAtTime does both halves in one call, with local
// arrays in place of the bits. A time at or past the current clock changes nothing.
constexpr int FX_LOCAL_CLIENT_COUNT = 1;

// Each word holds 32 slots: index 70 is bit 6 of word 2.
void FX_MarkForRestart(FxSystem *system, int index) { system->restartList[index >> 5] |= 1u << (index & 31); }

bool FX_MarkedForRestart(const FxSystem *system, int index)
{
    return (system->restartList[index >> 5] >> (index & 31)) & 1u;
}

// Spawns the first elements of a marked effect again, as at its spawn.
void FX_RespawnEffect(FxSystem *system, FxEffect *effect)
{
    effect->msecLastUpdate = effect->msecBegin;
    const FxDef *def = effect->def;
    if (!def)
    {
        // Nothing can be spawned without a definition, but the reference taken at the marking must
        // still be given back.
        FX_DelRefToEffect(system, effect);
        return;
    }
    FX_SpawnLoopingFirst(system, effect, 0, def->loopingElemCount, &effect->frameAtSpawn, &effect->frameNow,
                         effect->msecBegin, system->msecNow);
    // One-shot definitions follow the looping ones. With 2 looping and 3 one-shot, the call above
    // covers 0 and 1, and this one 2 to 4.
    FX_SpawnOneShotElems(system, effect, def->loopingElemCount, def->oneShotElemCount, &effect->frameAtSpawn,
                         effect->msecBegin);
    FX_SortElems(system, effect);
    // A looping effect keeps the reference from its marking along with the pending flag; any other
    // gives it back here. The atomic OR leaves the other bits of status alone.
    if (def->msecLoopingLife)
        __atomic_fetch_or(&effect->status, FX_STATUS_HAS_PENDING_LOOP_ELEMS, __ATOMIC_SEQ_CST);
    else
        FX_DelRefToEffect(system, effect);
}
}  // namespace

void FX_RewindAllSystems()
{
    for (int client = 0; client < FX_LOCAL_CLIENT_COUNT; client++)
        FX_RewindSystem(client, FX_GetSystem(client)->msecNow);
}

void FX_RespawnAllMarkedEffects()
{
    for (int client = 0; client < FX_LOCAL_CLIENT_COUNT; client++)
        FX_RespawnMarkedEffects(client);
}

void FX_RewindSystem(int localClientNum, int msec)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    if (msec >= system->msecNow)
        return;
    system->msecNow = msec;
    std::memset(system->restartList, 0, sizeof(system->restartList));
    FX_BeginIteratingOverEffects(system);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        const uint16_t index = system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)];
        FxEffect *effect = &system->effects[index];
        if (!FX_RefCount(effect))
            continue;
        // For a rewind to 5000, a self-owned effect begun at 4000 is marked; one begun at 5000, or
        // one owned by another effect, is only killed.
        if (effect->msecBegin < msec && effect->owner == index)
        {
            // Taken before the kill, so that the effect still holds a reference when it is to be
            // respawned.
            FX_AddRefToEffect(system, effect);
            FX_MarkForRestart(system, index);
        }
        FX_LockEffect(effect);
        FX_KillEffect(system, effect);
        FX_UnlockEffect(effect);
    }
    FX_EndIteratingOverEffects(system);
}

void FX_RespawnMarkedEffects(int localClientNum)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    for (int index = 0; index < FX_EFFECT_LIMIT; index++)
    {
        if (FX_MarkedForRestart(system, index) && system->effects)
            FX_RespawnEffect(system, &system->effects[index]);
    }
    std::memset(system->restartList, 0, sizeof(system->restartList));
    FX_RunGarbageCollection(system);
}

void FX_RestartAtTime(int localClientNum, int msec)
{
    FxSystem *system = FX_GetSystem(localClientNum);
    if (msec >= system->msecNow)
        return;
    system->msecNow = msec;
    std::memset(system->restartList, 0, sizeof(system->restartList));
    // The live effects are noted first, so killing and respawning work from a fixed list and not
    // from the ring while it may change.
    uint16_t live[FX_EFFECT_LIMIT];
    bool marked[FX_EFFECT_LIMIT] = {};
    int liveCount = 0;
    FX_BeginIteratingOverEffects(system);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect && liveCount < FX_EFFECT_LIMIT; p++)
    {
        const uint16_t index = system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)];
        FxEffect *effect = &system->effects[index];
        if (!FX_RefCount(effect))
            continue;
        marked[liveCount] = effect->msecBegin < msec && effect->owner == index;
        if (marked[liveCount])
            FX_AddRefToEffect(system, effect);
        live[liveCount++] = index;
    }
    for (int i = 0; i < liveCount; i++)
    {
        FxEffect *effect = &system->effects[live[i]];
        FX_LockEffect(effect);
        FX_KillEffect(system, effect);
        FX_UnlockEffect(effect);
    }
    for (int i = 0; i < liveCount; i++)
    {
        if (marked[i])
            FX_RespawnEffect(system, &system->effects[live[i]]);
    }
    std::memset(system->restartList, 0, sizeof(system->restartList));
    FX_EndIteratingOverEffects(system);
    FX_RunGarbageCollection(system);
}
