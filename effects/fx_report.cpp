// Effects: the priority list that picks effects to replace when the pools run
// out, the pool usage reports, the draw order of live effects and the pools
// of the bullet-mark system.
#include "animation/animation.h"
#include "effects/fx_local.h"
#include "universal/com_string.h"
#include "universal/sys_services.h"

#include <algorithm>
#include <cstring>
#include <sched.h>

namespace
{
// Picks the live effect that gives way when a pool runs out, prints pool usage, orders effects for
// drawing and sets up the mark pools. The priority list keeps two parts in one array: a sorted
// part at the front and new entries growing down from the back, until FX_RebuildPriorityList
// merges them. Victims are sought only in the sorted part, from its low end. Ring positions are
// masked with FX_EFFECT_LIMIT - 1, so that limit must be a power of two. FX_SortEffects reorders
// the ring while holding iteratorCount at -1. The marks in s_marks need FX_InitPools before their
// lists can be read.
FxMarksSystem s_marks;

constexpr const char *FX_DASHES = "-------------------------------------------------------------------";

// Entries of the priority list can outlive their effect, so its users test each slot with this:
// both a definition and at least one reference are needed.
bool FX_EffectIsLive(const FxEffect *effect) { return effect->def && FX_RefCount(effect); }

bool FX_DefHasLoopingElems(const FxDef *def) { return def->loopingElemCount > 0; }

void FX_PrintLine(FxPrintFunc print, void *user, const char *fmt, ...) ATTR_PRINTF(3, 4);
void FX_PrintLine(FxPrintFunc print, void *user, const char *fmt, ...)
{
    // The text lives in this stack buffer, so a print callback that wants to keep it must copy it
    // before returning.
    char line[512];
    va_list args;
    va_start(args, fmt);
    Com_FormatBufferV(line, sizeof(line), fmt, args);
    va_end(args);
    print(line, user);
}

// The capacity divides the count and must not be zero. With 256 of 1024 trails in use, the line
// reports 25% and 768 free.
void FX_PrintPoolLine(FxPrintFunc print, void *user, const char *what, int used, int capacity)
{
    FX_PrintLine(print, user, "%4i of %4i %s in use (%.0f%%; %i free)\n", used, capacity, what,
                 100.0 * static_cast<double>(used) / static_cast<double>(capacity), capacity - used);
}

void FX_PrintPoolLines(FxSystem *system, FxPrintFunc print, void *user)
{
    FX_PrintPoolLine(print, user, "effect objects", FX_LiveEffectCount(system), FX_EFFECT_LIMIT);
    FX_PrintPoolLine(print, user, "trails", system->activeTrails, FX_TRAIL_LIMIT);
    FX_PrintPoolLine(print, user, "spot lights", system->activeSpotLights, FX_SPOT_LIGHT_LIMIT);
    FX_PrintPoolLine(print, user, "effect elements", system->activeElems, FX_ELEM_LIMIT);
    FX_PrintPoolLine(print, user, "trail elements", system->activeTrailElems, FX_TRAIL_ELEM_LIMIT);
    FX_PrintPoolLine(print, user, "cloud elements", system->activeClouds, FX_CLOUD_LIMIT);
}

// Takes the candidate out of the sorted part of the list.
void FX_RemoveFromPriorityList(FxPriorityList &list, int position)
{
    // Shifting the rest down, instead of moving the last entry into the gap, keeps the list
    // sorted. For the last position nothing is copied and only the count falls.
    for (int i = position; i + 1 < list.count; i++)
        list.entries[i] = list.entries[i + 1];
    list.count--;
}

// Searches from the end of the sorted part, where the lowest priorities stand, and returns the
// first effect that may be taken, or FX_NONE. The entry leaves the list under the same lock, so a
// second caller cannot be handed it too. The effect itself is not touched here; ending it is left
// to the caller.
uint16_t FX_FindVictim(FxSystem *system, uint16_t skipIndex, int askingPriority, bool needElems)
{
    if (!FX_DvarEnabled(fx_priority_enable))
        return FX_NONE;
    Sys_AcquireLock(CRITSECT_FX_ALLOC);
    FxPriorityList &list = system->priority;
    uint16_t found = FX_NONE;
    for (int position = list.count - 1; position >= 0; position--)
    {
        const uint16_t index = list.entries[position];
        if (index == skipIndex)
            continue;
        const FxEffect *effect = &system->effects[index];
        if (!FX_EffectIsLive(effect) || (effect->status & FX_STATUS_LOCK_MASK))
            continue;
        if (FX_DefHasLoopingElems(effect->def))
            continue;
        // Only an effect that owns itself and has no owned effects counted in its status
        // qualifies, so taking it leaves no other effect tied to it.
        if (!(effect->status & FX_STATUS_SELF_OWNED) || (effect->status & FX_STATUS_OWNED_EFFECTS_MASK))
            continue;
        // When the caller is short of elements, an effect with three empty element lists would
        // give none back. Trails do not count here.
        if (needElems && effect->firstElemHandle[0] == FX_NONE && effect->firstElemHandle[1] == FX_NONE &&
            effect->firstElemHandle[2] == FX_NONE)
            continue;
        // Entries further forward rank at least as high, so the search can end. With priorities 9,
        // 5, 2 and an asking priority of 5, the 2 is tried first, then the 5, and the 9 ends the
        // search. Equal priority may be replaced.
        if (effect->def->priority > askingPriority)
            break;
        FX_RemoveFromPriorityList(list, position);
        found = index;
        break;
    }
    Sys_ReleaseLock(CRITSECT_FX_ALLOC);
    return found;
}
}  // namespace

FxMarksSystem *FX_GetMarksSystem() { return &s_marks; }

// Both positions are unmasked, so their difference is the count even where the ring wraps: 1030 -
// 1000 gives 30.
int FX_LiveEffectCount(const FxSystem *system) { return system->firstNewEffect - system->firstActiveEffect; }

bool FX_HasOneReference(const FxEffect *effect) { return FX_RefCount(effect) == 1; }

int FX_EffectPriority(const FxEffect *effect) { return effect->def ? effect->def->priority : 0; }

// The test is strict, so equals do not count as ahead. FX_RebuildPriorityList relies on this to
// put a new effect behind the sorted ones of the same priority.
bool FX_ComparePriority(const FxEffect *a, const FxEffect *b) { return FX_EffectPriority(a) > FX_EffectPriority(b); }

void FX_ResetPriorityList(FxSystem *system)
{
    system->priority.count = 0;
    system->priority.insertPos = FX_EFFECT_LIMIT;
    system->priority.dirty = 0;
}

// New effects are entered without taking the lock: the atomic decrement gives each caller a slot
// of its own. After a reset the first effect gets slot FX_EFFECT_LIMIT - 1, the next one the slot
// before it.
void FX_AddToPriorityList(FxSystem *system, int effectIndex)
{
    if (!FX_DvarEnabled(fx_priority_enable))
        return;
    FxPriorityList &list = system->priority;
    const int position = __atomic_sub_fetch(&list.insertPos, 1, __ATOMIC_SEQ_CST);
    // The new part has met the sorted part. The slot is given back and the effect is not entered,
    // since writing it would overwrite a sorted entry.
    if (position < list.count)
    {
        __atomic_add_fetch(&list.insertPos, 1, __ATOMIC_SEQ_CST);
        return;
    }
    list.entries[position] = static_cast<uint16_t>(effectIndex);
    list.dirty = 1;
}

// A waiting garbage collection counts as work even if nothing was added, because the rebuild is
// also what removes dead entries.
bool FX_PriorityListNeedsWork(const FxSystem *system)
{
    return FX_DvarEnabled(fx_priority_enable) && (system->needsGarbageCollection || system->priority.dirty);
}

// First squeezes dead entries out of the sorted part in place, then inserts each live new entry by
// priority, and last declares the new part empty by moving insertPos back to the end.
void FX_RebuildPriorityList(FxSystem *system)
{
    if (!FX_DvarEnabled(fx_priority_enable))
        return;
    FxPriorityList &list = system->priority;
    int count = 0;
    for (int i = 0; i < list.count; i++)
    {
        if (FX_EffectIsLive(&system->effects[list.entries[i]]))
            list.entries[count++] = list.entries[i];
    }
    // A refused insertion can hold insertPos below count for a moment. Starting at the larger of
    // the two keeps sorted entries from being inserted a second time.
    for (int i = std::max(list.count, list.insertPos); i < FX_EFFECT_LIMIT; i++)
    {
        // Copied out before the shifting, which can overwrite this very slot: count never passes i
        // here, but it can equal it.
        const uint16_t index = list.entries[i];
        const FxEffect *effect = &system->effects[index];
        if (!FX_EffectIsLive(effect))
            continue;
        int at = count;
        // With 9, 5, 2 sorted, a new 5 passes the 2 and stops at the old 5, giving 9, 5, 5, 2.
        while (at > 0 && FX_ComparePriority(effect, &system->effects[list.entries[at - 1]]))
        {
            list.entries[at] = list.entries[at - 1];
            at--;
        }
        list.entries[at] = index;
        count++;
    }
    list.count = count;
    list.insertPos = FX_EFFECT_LIMIT;
    list.dirty = 0;
}

// The owner is skipped so that it cannot be chosen to make room for its own effect. Without a
// definition the request has priority 0 and can take only effects of priority 0 or lower.
uint16_t FX_FindEffectToReplace(FxSystem *system, uint16_t ownerIndex, const FxDef *def)
{
    return FX_FindVictim(system, ownerIndex, def ? def->priority : 0, false);
}

// The asking effect has to be skipped, since its own priority equals the asking one and it could
// be returned as its own victim.
uint16_t FX_FindEffectToSacrifice(FxSystem *system, const FxEffect *effect)
{
    return FX_FindVictim(system, static_cast<uint16_t>(FX_EffectIndexOf(system, effect)), FX_EffectPriority(effect),
                         true);
}

void FX_PrintPriorityReport(FxSystem *system, FxPrintFunc print, void *user)
{
    FX_PrintPoolLines(system, print, user);
    print("\n", user);
    FX_PrintLine(print, user, "%4s   %s\n", "prio", "effectname");
    FX_PrintLine(print, user, "%s\n", FX_DASHES);
    FX_BeginIteratingOverEffects(system);
    int lines = 0;
    const FxPriorityList &list = system->priority;
    // Starts at the low end, so the first lines are the effects FX_FindVictim would look at first.
    // Dead entries do not use up the 41 lines, and effects added since the last rebuild are not
    // shown.
    for (int i = list.count - 1; i >= 0 && lines < 41; i--)
    {
        const FxEffect *effect = &system->effects[list.entries[i]];
        if (!FX_EffectIsLive(effect))
            continue;
        FX_PrintLine(print, user, "%4i   %s\n", effect->def->priority, effect->def->name);
        lines++;
    }
    FX_EndIteratingOverEffects(system);
}

void FX_PrintUsageReport(FxSystem *system, FxPrintFunc print, void *user)
{
    struct Row
    {
        const FxDef *def;
        int effects, elems, elemsBorn, elemsPending, trails, trailElems, trailBorn, trailPending;
    };
    // Each row stands for a definition with at least one effect in the ring, so FX_EFFECT_LIMIT
    // rows suffice. Static storage keeps the table off the stack but is shared between calls, so
    // two reports must not run at once.
    static Row rows[FX_EFFECT_LIMIT];
    int rowCount = 0;
    FX_BeginIteratingOverEffects(system);
    for (int p = system->firstActiveEffect; p != system->firstNewEffect; p++)
    {
        const FxEffect *effect = &system->effects[system->allEffectHandles[p & (FX_EFFECT_LIMIT - 1)]];
        if (!effect->def)
            continue;
        Row *row = nullptr;
        for (int r = 0; r < rowCount; r++)
        {
            if (rows[r].def == effect->def)
                row = &rows[r];
        }
        if (!row)
        {
            row = &rows[rowCount++];
            *row = Row{effect->def, 0, 0, 0, 0, 0, 0, 0, 0};
        }
        row->effects++;
        for (uint16_t head : effect->firstElemHandle)
        {
            for (uint16_t h = head; h != FX_NONE; h = system->elems[h].nextElemHandle)
            {
                row->elems++;
                // An element whose start time still lies ahead of the system clock is pending; one
                // that starts exactly now counts as active.
                if (system->elems[h].msecBegin <= system->msecNow)
                    row->elemsBorn++;
                else
                    row->elemsPending++;
            }
        }
        for (uint16_t t = effect->firstTrailHandle; t != FX_NONE; t = system->trails[t].nextTrailHandle)
        {
            row->trails++;
            for (uint16_t h = system->trails[t].firstElemHandle; h != FX_NONE;
                 h = system->trailElems[h].nextTrailElemHandle)
            {
                row->trailElems++;
                if (system->trailElems[h].msecBegin <= system->msecNow)
                    row->trailBorn++;
                else
                    row->trailPending++;
            }
        }
    }
    // Ranks a definition by the pool it strains more: 10% of the effects and 25% of the elements
    // give 0.25. Trails and trail elements are printed but do not affect the rank.
    auto share = [](const Row &row) {
        return std::max(static_cast<float>(row.effects) / FX_EFFECT_LIMIT,
                        static_cast<float>(row.elems) / FX_ELEM_LIMIT);
    };
    std::stable_sort(rows, rows + rowCount, [&](const Row &a, const Row &b) { return share(a) > share(b); });
    FX_PrintPoolLines(system, print, user);
    print("\n", user);
    FX_PrintLine(print, user, "Effects are sorted by percent of available resources used\n");
    FX_PrintLine(print, user, "%4s  %4s (%4s/%4s)  %4s  %4s (%4s/%4s)  %s\n", "objs", "elem", "actv", "pend", "trls",
                 "telm", "actv", "pend", "effectname");
    FX_PrintLine(print, user, "%s\n", FX_DASHES);
    for (int r = 0; r < rowCount && r < 30; r++)
    {
        const Row &row = rows[r];
        FX_PrintLine(print, user, "%4i  %4i (%4i/%4i)  %4i  %4i (%4i/%4i)  %s\n", row.effects, row.elems, row.elemsBorn,
                     row.elemsPending, row.trails, row.trailElems, row.trailBorn, row.trailPending, row.def->name);
    }
    // Comes after the printing because the rows still read their names through the definitions.
    FX_EndIteratingOverEffects(system);
}

// Orders the ring from the farthest effect to the nearest, then works out a sort order for effects
// that still have the default one. An insertion sort costs little when the order has hardly
// changed since the last call.
void FX_SortEffects(FxSystem *system)
{
    for (;;)
    {
        // A failed exchange writes the value it found into expected, so this must be 0 again on
        // each try. Otherwise the next try could succeed while iteratorCount is not 0.
        int32_t expected = 0;
        if (__atomic_compare_exchange_n(&system->iteratorCount, &expected, -1, false, __ATOMIC_SEQ_CST,
                                        __ATOMIC_SEQ_CST))
            break;
        sched_yield();
    }
    const float *camera = system->camera.origin;
    auto distSq = [&](const FxEffect *effect) {
        const float *o = effect->frameNow.origin;
        const float d[3] = {o[0] - camera[0], o[1] - camera[1], o[2] - camera[2]};
        return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    };
    auto sortOrder = [](const FxEffect *effect) { return static_cast<int>((effect->boltAndSortOrder >> 12) & 0xff); };
    const int first = system->firstActiveEffect;
    const int count = system->firstNewEffect - first;
    uint16_t *ring = system->allEffectHandles;
    // Reaches the i-th effect across the ring's wrap, so the loops below can treat the live range
    // as a plain array.
    auto at = [&](int i) -> uint16_t & { return ring[(first + i) & (FX_EFFECT_LIMIT - 1)]; };
    for (int i = 1; i < count; i++)
    {
        const uint16_t moving = at(i);
        const FxEffect *effect = &system->effects[moving];
        const float d = distSq(effect);
        int j = i;
        while (j > 0)
        {
            const FxEffect *other = &system->effects[at(j - 1)];
            const float od = distSq(other);
            bool goesFirst = false;
            // Squared distances within about 0.01% count as equal. For d = 10000, an effect at
            // 9990 is nearer and gets passed, one at 10100 is farther and stops the move, and one
            // at 10000 is decided by sort order, lower first, if both have the same owner.
            if (od < 0.9999f * d)
                goesFirst = true;
            else if (od <= 1.0001f * d && other->owner == effect->owner &&
                     (sortOrder(effect) != FX_SORT_ORDER_DEFAULT || sortOrder(other) != FX_SORT_ORDER_DEFAULT))
                goesFirst = sortOrder(effect) < sortOrder(other);
            if (!goesFirst)
                break;
            at(j) = at(j - 1);
            j--;
        }
        at(j) = moving;
    }
    for (int i = 0; i < count; i++)
    {
        FxEffect *effect = &system->effects[at(i)];
        if (!effect->def || sortOrder(effect) != FX_SORT_ORDER_DEFAULT)
            continue;
        // Averages the orders of the definition's elements without the runners: 10, 20 and a
        // runner give 15, and runners alone give 0. As this follows the sort, the result first
        // counts in the next call.
        int sum = 0;
        int elems = 0;
        const int total = FX_ElemDefCount(effect->def);
        for (int e = 0; e < total; e++)
        {
            if (effect->def->elemDefs[e].elemType == FX_ELEM_TYPE_RUNNER)
                continue;
            sum += effect->def->elemDefs[e].sortOrder;
            elems++;
        }
        int average = elems ? sum / elems : 0;
        // The field has 8 bits, so a larger average would spill into the bits above it.
        if (average > 254)
            average = 254;
        effect->boltAndSortOrder = (effect->boltAndSortOrder & ~(0xffu << 12)) | static_cast<uint32_t>(average) << 12;
    }
    // Gives the ring back. While this stays at -1, the next call would spin in its first loop.
    system->iteratorCount = 0;
}

// --- Marks -------------------------------------------------------------------------

void FX_InitPools(FxMarksSystem *marks)
{
    std::memset(marks, 0, sizeof(*marks));
    // Zero is a valid mark index, so the cleared heads would all point at mark 0. FX_NONE makes
    // the lists empty.
    marks->worldMarkHead = FX_NONE;
    for (uint16_t &head : marks->entityMarkHeads)
        head = FX_NONE;
    for (int i = 0; i < FX_MARK_LIMIT; i++)
    {
        FxMark &mark = marks->marks[i];
        mark.prevMark = FX_NONE;
        mark.nextMark = i + 1 < FX_MARK_LIMIT ? static_cast<uint16_t>(i + 1) : FX_NONE;
        mark.frameCountDrawn = -1;
    }
    marks->firstFreeMark = 0;
    // A free group stores the index of the next free one in its own first four bytes, with -1 as
    // the end. Index 0 is a real group here, so it cannot serve as the end.
    for (int i = 0; i < FX_MARK_TRI_GROUPS; i++)
    {
        const int32_t next = i + 1 < FX_MARK_TRI_GROUPS ? i + 1 : -1;
        std::memcpy(marks->triGroups[i].data, &next, sizeof(next));
    }
    for (int i = 0; i < FX_MARK_POINT_GROUPS; i++)
    {
        const int32_t next = i + 1 < FX_MARK_POINT_GROUPS ? i + 1 : -1;
        std::memcpy(marks->pointGroups[i].data, &next, sizeof(next));
    }
    marks->firstFreeTriGroup = 0;
    marks->firstFreePointGroup = 0;
    marks->allocCount = 0;
    marks->freeCount = 0;
}

// The used counts are derived: each free list is walked and its length taken from the pool size.
// The walks stop at an index outside the pool, and after as many steps as the pool has entries, so
// a chain that loops still ends.
void FX_PrintMarksReport(FxPrintFunc print, void *user)
{
    const FxMarksSystem &marks = s_marks;
    int freeMarks = 0;
    for (int m = marks.firstFreeMark; m != FX_NONE && m < FX_MARK_LIMIT && freeMarks < FX_MARK_LIMIT;
         m = marks.marks[m].nextMark)
        freeMarks++;
    auto countFree = [](int32_t head, const auto *groups, int limit) {
        int count = 0;
        for (int32_t g = head; g >= 0 && g < limit && count < limit; count++)
            std::memcpy(&g, groups[g].data, sizeof(g));
        return count;
    };
    const int freeTris = countFree(marks.firstFreeTriGroup, marks.triGroups, FX_MARK_TRI_GROUPS);
    const int freePoints = countFree(marks.firstFreePointGroup, marks.pointGroups, FX_MARK_POINT_GROUPS);
    int kinds[4] = {};
    auto walk = [&](uint16_t head, const char *label, int number) {
        if (head == FX_NONE)
            return;
        int count = 0;
        int points = 0;
        int tris = 0;
        for (uint16_t m = head; m != FX_NONE && m < FX_MARK_LIMIT && count < FX_MARK_LIMIT; m = marks.marks[m].nextMark)
        {
            const FxMark &mark = marks.marks[m];
            kinds[mark.kind >> 6]++;
            points += mark.data[0];
            tris += mark.data[1];
            count++;
        }
        static constexpr const char *words[4] = {"wbrush", "wmodel", "ebrush", "emodel"};
        // The first mark's kind names the whole list. A kind of 0x80 shifted down by 6 gives 2,
        // which is ebrush.
        FX_PrintLine(print, user, "%s%5i %s %i (%i pts, %i tris)\n", label, number, words[marks.marks[head].kind >> 6],
                     count, points, tris);
    };
    FX_PrintLine(print, user, "%4i of %4i marks in use (%i alloced, %i freed)\n", FX_MARK_LIMIT - freeMarks,
                 FX_MARK_LIMIT, marks.allocCount, marks.freeCount);
    FX_PrintLine(print, user, "%4i of %4i triGroups in use (%4i wasted)\n", FX_MARK_TRI_GROUPS - freeTris,
                 FX_MARK_TRI_GROUPS, 0);
    FX_PrintLine(print, user, "%4i of %4i pointGroups in use (%4i wasted)\n", FX_MARK_POINT_GROUPS - freePoints,
                 FX_MARK_POINT_GROUPS, 0);
    print(" \n", user);
    // Kinds are counted over every list before the per-list lines.
    int listKinds[4] = {};
    auto countKinds = [&](uint16_t head) {
        int guard = 0;
        for (uint16_t m = head; m != FX_NONE && m < FX_MARK_LIMIT && guard < FX_MARK_LIMIT; m = marks.marks[m].nextMark)
        {
            listKinds[marks.marks[m].kind >> 6]++;
            guard++;
        }
    };
    countKinds(marks.worldMarkHead);
    for (uint16_t head : marks.entityMarkHeads)
        countKinds(head);
    FX_PrintLine(print, user, "%4i World Brush Marks\n", listKinds[0]);
    FX_PrintLine(print, user, "%4i World Model Marks\n", listKinds[1]);
    FX_PrintLine(print, user, "%4i Ent Brush Marks\n", listKinds[2]);
    FX_PrintLine(print, user, "%4i Ent Model\n", listKinds[3]);
    walk(marks.worldMarkHead, "world", 0);
    for (int e = 0; e < FX_MARK_ENTITY_HEADS; e++)
        walk(marks.entityMarkHeads[e], "ent", e);
    (void)kinds;
}

// Takes at most 32 models; slots from modelCount on keep what they held. The result packs both
// numbers, so a = 2 and b = 5 give 0x02000005, and they stay apart only while b is below 1 << 24.
// The record keeps just the low 16 bits of each.
int FX_FillModelList(FxModelListRecord *record, const DObj *skeleton, int a, int b)
{
    const int count = std::min(DObj_GetNumModels(skeleton), 32);
    record->modelCount = count;
    for (int i = 0; i < count; i++)
    {
        record->models[i] = DObj_ModelAt(skeleton, i);
        record->boneNames[i] = DObj_GetBoneNameByIndex(skeleton, i);
    }
    record->a = static_cast<uint16_t>(a);
    record->b = static_cast<uint16_t>(b);
    return (a << 24) | b;
}
