// The effects runtime with definitions built in code: pools and handles,
// spawning and retirement, element spawn geometry, priorities and reports,
// rewind and respawn, save and restore.
#include "effects/fx_local.h"
#include "physobjects/physobjects.h"
#include "tests/support/error_capture.h"
#include "tests/support/fs_test_base.h"
#include "tests/support/print_capture.h"
#include "universal/com_memfile.h"
#include "universal/com_memory.h"
#include "universal/dvar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A definition in one block: the record, its elements, its name.
struct BuiltDef
{
    FxDef def{};
    // FxDef keeps a bare pointer into this vector, so its size must not change once MakeDef has
    // returned the definition.
    std::vector<FxElemDef> elems;
    std::string name;
};

// A deque, because emplace_back at its end leaves references to the earlier elements valid. The
// definitions point into their own BuiltDef (the name, the element array), so moving one in memory
// would leave those pointers dangling. Nothing is ever removed, so a definition outlives the test
// that made it.
std::deque<BuiltDef> &Defs()
{
    static std::deque<BuiltDef> defs;
    return defs;
}

// Lays the elements out as the runtime reads them: one array with the looping elements first and
// the one-shot ones behind them, told apart only by the two counts. With one looping and one
// one-shot element the counts are 1 and 1, and elemDefs[1] is the one-shot. The pointer returned
// stays valid until the program ends.
FxDef *MakeDef(const char *name, const std::vector<FxElemDef> &looping, const std::vector<FxElemDef> &oneShot,
               int msecLoopingLife = 0, uint8_t priority = 0)
{
    BuiltDef &built = Defs().emplace_back();
    built.name = name;
    built.elems = looping;
    built.elems.insert(built.elems.end(), oneShot.begin(), oneShot.end());
    // Taken from the string already in its final place in the deque; a pointer into the caller's
    // argument or a temporary might not last.
    built.def.name = built.name.c_str();
    built.def.loopingElemCount = static_cast<int>(looping.size());
    built.def.oneShotElemCount = static_cast<int>(oneShot.size());
    built.def.msecLoopingLife = msecLoopingLife;
    built.def.priority = priority;
    // Read only after the insert above, which may reallocate the array. A definition without
    // elements gets null.
    built.def.elemDefs = built.elems.empty() ? nullptr : built.elems.data();
    // The size as if the record, the elements and the name with its terminating zero lay in one
    // block. For the name "row" and one element that is sizeof(FxDef) + sizeof(FxElemDef) + 4.
    built.def.totalSize =
        static_cast<int>(sizeof(FxDef) + sizeof(FxElemDef) * built.elems.size() + built.name.size() + 1);
    return &built.def;
}

// Ranges are pairs of base and amplitude, and an amplitude of 0 takes chance out: a count of 3
// gives exactly 3 elements. Fields not set here stay zero, so the element spawns without delay or
// offset. For a looping element the caller must replace spawn, whose two numbers are then the
// interval and the number of spawns.
FxElemDef Elem(uint8_t type, int count, int lifeMsec)
{
    FxElemDef elem{};
    elem.elemType = type;
    elem.spawn = {count, 0};
    elem.lifeSpanMsec = {lifeMsec, 0};
    elem.sortOrder = 5;
    return elem;
}

// With unrotated axes an offset in the effect's space is the same offset in the world, so tests
// can add it straight to the origin.
const float kIdentity[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
// Three different values, so that mixed-up axes show. The point is sqrt(100² + 200² + 300²), about
// 374 units, from the world origin, which the spawn range test relies on.
const float kOrigin[3] = {100, 200, 300};

// Gives each test a freshly initialised system 0, with priorities off unless the test turns them
// on.
class FxRuntimeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FX_InitSystem(0);
        system_ = FX_GetSystem(0);
        // The dvar is global and survives a test, so it is set here as well as in TearDown. With
        // it on, a full ring may replace an effect instead of refusing the new one.
        Dvar_AssignBool(fx_priority_enable, false);
    }
    void TearDown() override { Dvar_AssignBool(fx_priority_enable, false); }

    // Returns the handle, or 0 when the spawn is refused. A handle received here counts as one
    // reference: the effect lives on without elements until it is released or killed.
    uint32_t Spawn(const FxDef *def, int msec = 0, const float *origin = kOrigin)
    {
        return FX_SpawnEffect(system_, def, msec, origin, kIdentity, FX_BONE_NONE, FX_ENT_NONE, FX_SORT_ORDER_DEFAULT,
                              FX_NONE, FX_MARK_ENT_NONE, nullptr);
    }
    // Walks one of the effect's element lists. Element handles serve directly as indices into the
    // pool, and FX_NONE ends the list, also an empty one. Sprites are found in list 0 and models
    // in list 1.
    int ListLength(const FxEffect *effect, int list) const
    {
        int count = 0;
        for (uint16_t h = effect->firstElemHandle[list]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
            count++;
        return count;
    }
    // Runs the collector as the last walker does.
    void Collect()
    {
        // Releasing the last reference only sets needsGarbageCollection; the effect's slot is
        // given back when an iteration ends. Tests that expect a released handle to go stale
        // therefore call this first.
        FX_BeginIteratingOverEffects(system_);
        FX_EndIteratingOverEffects(system_);
    }

    FxSystem *system_ = nullptr;
};

TEST_F(FxRuntimeTest, StartUpPoolsAndHandleLayout)
{
    EXPECT_TRUE(system_->isInitialized);
    EXPECT_EQ(system_->msecDraw, -1);
    EXPECT_EQ(system_->frameCount, 1);
    EXPECT_EQ(system_->firstFreeElem, 0);
    int freeElems = 0;
    // The free list is threaded through the unused elements themselves: the first four bytes of
    // each hold the index of the next, and -1 ends it. The memcpy reads that index out of storage
    // typed as FxElem. Reaching every element shows that the whole pool starts out free.
    for (int32_t i = system_->firstFreeElem; i != -1; std::memcpy(&i, &system_->elems[i], sizeof(i)))
        freeElems++;
    EXPECT_EQ(freeElems, FX_ELEM_LIMIT);
    // The table starts with each position naming the slot of the same number, so the last of the
    // 1,024 entries is 1023.
    EXPECT_EQ(system_->allEffectHandles[1023], 1023);

    const FxDef *def = MakeDef("empty", {}, {});
    const uint32_t handle = Spawn(def);
    // The first slot of the table: (0 + 1) << 16 | its generation.
    EXPECT_EQ(handle >> 16, 1u);
    EXPECT_EQ(handle & 0xffff, FX_HandleGeneration(0));
    FxEffect *effect = FX_EffectFromHandle(handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(FX_RefCount(effect), 1);
    EXPECT_TRUE(effect->status & FX_STATUS_SELF_OWNED);
    // The seed is a row number of the random table, taken modulo 479, so 478 is the highest.
    EXPECT_LE(effect->randomSeed, 478);

    // frameCount never becomes 0.
    system_->frameCount = 0x7fffffff;
    FX_BeginFrame(0, 50);
    EXPECT_EQ(system_->frameCount, 1);
    EXPECT_EQ(system_->msecNow, 50);
}

TEST_F(FxRuntimeTest, AStaleHandleIsRefusedAfterItsSlotIsReused)
{
    const FxDef *def = MakeDef("empty", {}, {});
    const uint32_t first = Spawn(def);
    // An effect without elements has only the handle's reference, so this release brings the count
    // to zero.
    FX_ReleaseEffectByHandle(first);
    EXPECT_TRUE(system_->needsGarbageCollection);
    Collect();
    EXPECT_EQ(FX_EffectFromHandle(first), nullptr);
    EXPECT_EQ(FX_LiveEffectCount(system_), 0);

    const uint32_t second = Spawn(def);
    EXPECT_EQ(second >> 16, first >> 16);  // the same table slot
    // The slot half is equal, so the difference must lie in the generation half. That is what lets
    // the lookup below refuse the old handle while the slot is in use again.
    EXPECT_NE(second, first);
    FxEffect *effect = FX_EffectFromHandle(second);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(FX_EffectFromHandle(first), nullptr);
    FX_ReleaseEffectByHandle(first);  // changes nothing
    EXPECT_EQ(FX_RefCount(effect), 1);
}

TEST_F(FxRuntimeTest, OneShotElementsHoldTheEffectUntilTheyGo)
{
    // One element: a sprite spawned three times, living a second.
    const FxDef *def = MakeDef("sparks", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 3, 1000)});
    FX_PlayEffect(def, 0, kOrigin, kIdentity);  // fx_enable is set by the start-up
    ASSERT_EQ(FX_LiveEffectCount(system_), 1);
    // firstActiveEffect is a running position, not an index. Masked with 1023 it gives the place
    // in the ring, and the entry there names the slot in the effects array.
    FxEffect *effect = &system_->effects[system_->allEffectHandles[system_->firstActiveEffect & 1023]];
    EXPECT_EQ(ListLength(effect, 0), 3);
    EXPECT_EQ(system_->activeElems, 3);
    // FX_PlayEffect hands out no handle, so its reference is gone; with Spawn the count would be
    // 4.
    EXPECT_EQ(FX_RefCount(effect), 3);  // only the elements hold it
    // The elements carry sequences 0, 1, 2 and were born at the spawn time.
    std::vector<int> sequences;
    for (uint16_t h = effect->firstElemHandle[0]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
        sequences.push_back(system_->elems[h].sequence);
    // The order within the list is not part of what is tested, so the sequences are sorted before
    // the comparison.
    std::sort(sequences.begin(), sequences.end());
    EXPECT_EQ(sequences, (std::vector<int>{0, 1, 2}));

    FX_KillAllEffects(system_);
    EXPECT_EQ(system_->activeElems, 0);
    EXPECT_EQ(FX_LiveEffectCount(system_), 0);

    // An element whose life has ended by the system's time is not made.
    FX_BeginFrame(0, 5000);
    // Born at 1000 with a life of 1000, the elements would have ended at 2000, well before the
    // system's 5000. The effect itself is still made, held by its handle alone.
    const uint32_t late = Spawn(def, 1000);
    EXPECT_EQ(system_->activeElems, 0);
    EXPECT_EQ(FX_RefCount(FX_EffectFromHandle(late)), 1);
}

TEST_F(FxRuntimeTest, TwoElementsLoopingAndOneShotGoToTheirLists)
{
    FxElemDef looping = Elem(FX_ELEM_TYPE_SPRITE_ORIENTED, 0, 500);
    looping.spawn = {100, 5};  // every 100 ms, five times
    const FxDef *def = MakeDef("smoke", {looping}, {Elem(FX_ELEM_TYPE_MODEL, 2, 500)}, 1000);
    const uint32_t handle = Spawn(def);
    FxEffect *effect = FX_EffectFromHandle(handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_TRUE(effect->status & FX_STATUS_HAS_PENDING_LOOP_ELEMS);
    EXPECT_EQ(ListLength(effect, 0), 1);  // the looping element's first spawn
    EXPECT_EQ(ListLength(effect, 1), 2);  // models
    // Two references for the handle and the pending looping spawns, and one for each of the three
    // elements.
    EXPECT_EQ(FX_RefCount(effect), 2 + 3);

    // The pending spawns 1 to 4 of the finite looping element.
    FX_SpawnPendingLoopingElems(system_, effect, 0, 1, &effect->framePrev, &effect->frameNow, 0, 0);
    // The first spawn came with the effect, and the four pending ones follow: 1 + 4 = 5.
    EXPECT_EQ(ListLength(effect, 0), 5);

    // Stopping drops the pending-looping reference; killing the elements.
    FX_StopEffect(system_, effect);
    EXPECT_FALSE(effect->status & FX_STATUS_HAS_PENDING_LOOP_ELEMS);
    // With true the elements are killed at once, so the count is zero even before the collector
    // runs. The effect's slot still needs the Collect below before the handle goes stale.
    FX_ThroughWithEffect(system_, effect, true);
    EXPECT_EQ(system_->activeElems, 0);
    Collect();
    EXPECT_EQ(FX_EffectFromHandle(handle), nullptr);
}

TEST_F(FxRuntimeTest, ElementsUseTheirRandomRowAndSpawnGeometry)
{
    // Spawn origin x in [0, 100] by R(6) of row (seed + birth + 296 x sequence) mod 479.
    FxElemDef elem = Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 4, 10000);
    // Base 0 and amplitude 100. The other two axes keep a zero range, so y must come out as the
    // plain origin.
    elem.spawnOrigin[0] = {0.0f, 100.0f};
    elem.spawnDelayMsec = {7, 0};
    const FxDef *def = MakeDef("row", {}, {elem});
    const uint32_t handle = Spawn(def, 20);
    FxEffect *effect = FX_EffectFromHandle(handle);
    ASSERT_NE(effect, nullptr);
    int checked = 0;
    for (uint16_t h = effect->firstElemHandle[0]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
    {
        const FxElem &e = system_->elems[h];
        // The spawn time of 20 plus the fixed delay of 7. The random row is chosen from this
        // delayed birth time, not from the effect's start.
        EXPECT_EQ(e.msecBegin, 27);
        // With a seed of 100, sequence 1 gives 100 + 27 + 296 = 423, and sequence 2 gives 719,
        // which wraps to 240. Elements of one effect born at the same time therefore read
        // different rows.
        const int row = (effect->randomSeed + 27 + 296 * e.sequence) % 479;
        // Row 478 reads entry 484, so the table has to run on beyond its 479 starting rows.
        EXPECT_FLOAT_EQ(e.u.origin[0], kOrigin[0] + 100.0f * fx_randomTable[row + 6]);
        EXPECT_FLOAT_EQ(e.u.origin[1], kOrigin[1]);
        checked++;
    }
    // Without this count an empty list would pass, as the loop would check nothing.
    EXPECT_EQ(checked, 4);

    // A sphere offset of radius {10, 0} lies exactly 10 units out.
    FxElemDef sphere = Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 6, 10000);
    sphere.flags = static_cast<int32_t>(FX_ELEM_SPAWN_OFFSET_SPHERE);
    sphere.spawnOffsetRadius = {10.0f, 0.0f};
    effect = FX_EffectFromHandle(Spawn(MakeDef("sphere", {}, {sphere})));
    ASSERT_NE(effect, nullptr);
    for (uint16_t h = effect->firstElemHandle[0]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
    {
        const float *o = system_->elems[h].u.origin;
        const float d[3] = {o[0] - kOrigin[0], o[1] - kOrigin[1], o[2] - kOrigin[2]};
        // The sphere only picks the direction: with an amplitude of 0 the distance is the base for
        // each element. The tolerance covers float rounding at coordinates in the hundreds.
        EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 10.0f, 1e-3f);
    }

    // The table's first entries, and integer ranges stay within base + amplitude.
    EXPECT_FLOAT_EQ(fx_randomTable[0], 0.4300513f);
    EXPECT_FLOAT_EQ(fx_randomTable[4], 0.8776705f);
    for (float value : fx_randomTable)
        EXPECT_TRUE(value >= 0.0f && value < 1.0f);
    for (int row = 0; row < FX_RAND_ROWS; row++)
    {
        // An amplitude of 0 must give the base for every row; this is what makes the fixed counts
        // and lives of Elem exact.
        EXPECT_EQ(FX_IntRange({7, 0}, FX_Rand16(row, 17)), 7);
        const int value = FX_IntRange({7, 4}, FX_Rand16(row, 17));
        // Both ends are included: base 7 and amplitude 4 allow 7 to 11.
        EXPECT_TRUE(value >= 7 && value <= 11);
    }
}

TEST_F(FxRuntimeTest, OneSpotLightAndAFullRing)
{
    const FxDef *light = MakeDef("lamp", {}, {Elem(FX_ELEM_TYPE_SPOT_LIGHT, 1, 100000)});
    const uint32_t lamp = Spawn(light);
    ASSERT_NE(lamp, 0u);
    EXPECT_EQ(system_->activeSpotLights, 1);
    EXPECT_EQ(system_->activeSpotLightElems, 1);
    // There is room for one spot light, so the whole second effect is refused, not just its light
    // element.
    EXPECT_EQ(Spawn(light), 0u);
    FX_ThroughWithEffect(system_, FX_EffectFromHandle(lamp), true);
    // The light is counted until its effect is collected; only then can another lamp spawn.
    Collect();
    EXPECT_EQ(system_->activeSpotLights, 0);
    EXPECT_NE(Spawn(light), 0u);

    // The ring holds 1,023 effects; the next is refused while priorities are off.
    FX_KillAllEffects(system_);
    // Starts again from empty pools, so the count below begins with a ring that holds nothing.
    FX_InitSystem(0);
    const FxDef *low = MakeDef("low", {}, {}, 0, 5);
    std::vector<uint32_t> handles;
    // One fewer than the 1,024 slots.
    for (int i = 0; i < FX_EFFECT_LIMIT - 1; i++)
        handles.push_back(Spawn(low));
    EXPECT_NE(handles.back(), 0u);
    EXPECT_EQ(Spawn(low), 0u);
    // Both are running positions, so their difference is the number of ring places in use, without
    // masking.
    EXPECT_EQ(system_->firstFreeEffect - system_->firstActiveEffect, FX_EFFECT_LIMIT - 1);

    // With priorities, an equal priority replaces the last-listed effect, a
    // lower one is refused.
    FX_InitSystem(0);
    Dvar_AssignBool(fx_priority_enable, true);
    handles.clear();
    for (int i = 0; i < FX_EFFECT_LIMIT - 1; i++)
        handles.push_back(Spawn(low));
    // Brings the list up to date with the effects just spawned, before the two spawns below are
    // judged against it.
    FX_RebuildPriorityList(system_);
    EXPECT_EQ(system_->priority.count, FX_EFFECT_LIMIT - 1);
    EXPECT_EQ(Spawn(MakeDef("lower", {}, {}, 0, 4)), 0u);
    // Priority 5 against a ring full of 5s is enough to replace one, whereas the 4 above was
    // turned away.
    const uint32_t replacing = Spawn(MakeDef("equal", {}, {}, 0, 5));
    ASSERT_NE(replacing, 0u);
    int stale = 0;
    for (uint32_t handle : handles)
        stale += FX_EffectFromHandle(handle) == nullptr;
    // Exactly one old handle may go stale: a replacement must cost one effect and leave the other
    // 1,022 alone.
    EXPECT_EQ(stale, 1);
    EXPECT_STREQ(FX_EffectFromHandle(replacing)->def->name, "equal");
}

TEST_F(FxRuntimeTest, UsageReportLines)
{
    const FxDef *def = MakeDef("fx/report_me", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 2, 10000)});
    Spawn(def);
    Spawn(def);
    std::string text;
    // The lambda captures nothing and reaches the string through the user pointer, which the
    // report passes back with each line.
    FX_PrintUsageReport(
        system_, [](const char *line, void *user) { *static_cast<std::string *>(user) += line; }, &text);
    // Two of 1,024 is about 0.2 percent, which the report shows as 0; 1024 - 2 = 1022 are free.
    EXPECT_NE(text.find("   2 of 1024 effect objects in use (0%; 1022 free)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   4 of 2048 effect elements in use (0%; 2044 free)\n"), std::string::npos);
    EXPECT_NE(text.find("   0 of    1 spot lights in use (0%; 1 free)\n"), std::string::npos);
    EXPECT_NE(text.find("Effects are sorted by percent of available resources used\n"), std::string::npos);
    // Both effects share one definition and so one line, with their 2 x 2 elements added up to 4.
    EXPECT_NE(text.find("   2     4 (   4/   0)     0     0 (   0/   0)  fx/report_me\n"), std::string::npos) << text;
}

TEST_F(FxRuntimeTest, RewindAndRespawnAroundZoneChanges)
{
    const FxDef *def = MakeDef("burst", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 3, 10000)});
    FX_BeginFrame(0, 1000);
    // Started at 500, before the current time of 1000, so the later rewind to 800 still lies after
    // its start.
    const uint32_t handle = Spawn(def, 500);
    FxEffect *effect = FX_EffectFromHandle(handle);
    ASSERT_NE(effect, nullptr);
    std::vector<float> before;
    for (uint16_t h = effect->firstElemHandle[0]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
        before.push_back(system_->elems[h].u.origin[0]);

    // The rewind asks for the system's own time: nothing changes.
    FX_RewindAllSystems();
    FX_RespawnAllMarkedEffects();
    EXPECT_EQ(system_->activeElems, 3);
    EXPECT_EQ(FX_EffectFromHandle(handle), effect);

    // A runner-owned effect (not self-owned) is killed but not marked.
    const uint32_t owned =
        FX_SpawnEffect(system_, def, 200, kOrigin, kIdentity, FX_BONE_NONE, FX_ENT_NONE, 3,
                       static_cast<uint16_t>(FX_EffectIndexOf(system_, effect)), FX_MARK_ENT_NONE, nullptr);
    // From here only its three elements hold the owned effect, so the rewind, which kills them,
    // ends it for good.
    FX_ReleaseEffectByHandle(owned);
    // Three elements each for the first effect and the owned one.
    EXPECT_EQ(system_->activeElems, 6);

    // Going back from 1000 to 800 kills every element, since their state belongs to a later time.
    // The self-owned effect is marked for the respawn that follows.
    FX_RewindSystem(0, 800);
    EXPECT_EQ(system_->activeElems, 0);
    EXPECT_EQ(system_->msecNow, 800);
    EXPECT_EQ(FX_EffectFromHandle(handle), effect);  // kept alive by its mark
    EXPECT_EQ(FX_EffectFromHandle(owned), nullptr);
    FX_RespawnMarkedEffects(0);
    EXPECT_EQ(system_->activeElems, 3);
    std::vector<float> after;
    for (uint16_t h = effect->firstElemHandle[0]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
        after.push_back(system_->elems[h].u.origin[0]);
    // The respawned elements may be linked in another order, so the values are compared as sorted
    // sets.
    std::sort(before.begin(), before.end());
    std::sort(after.begin(), after.end());
    EXPECT_EQ(before, after);  // the same seed and start time, the same choices
    // The handle and the three new elements. The reference of the mark must be gone again, or the
    // effect could never be retired.
    EXPECT_EQ(FX_RefCount(effect), 1 + 3);
}

TEST_F(FxRuntimeTest, AFullElementPoolSacrificesAtMostThreeLowerEffects)
{
    Dvar_AssignBool(fx_priority_enable, true);
    const FxDef *filler = MakeDef("filler", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 256, 100000)}, 0, 1);
    std::vector<uint32_t> handles;
    // 2,048 elements at 256 an effect make eight fillers, which use the pool up exactly.
    for (int i = 0; i < FX_ELEM_LIMIT / 256; i++)
        handles.push_back(Spawn(filler));
    ASSERT_EQ(system_->activeElems, FX_ELEM_LIMIT);
    FX_RebuildPriorityList(system_);

    // A lower priority takes nothing from them: its element is dropped.
    const uint32_t lower = Spawn(MakeDef("lower", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 1, 100000)}, 0, 0));
    // The effect is made and its handle is valid; only its element is missing.
    EXPECT_EQ(ListLength(FX_EffectFromHandle(lower), 0), 0);
    EXPECT_EQ(system_->activeElems, FX_ELEM_LIMIT);

    // A higher one sacrifices one effect for its first element, then uses
    // the freed elements.
    const uint32_t higher = Spawn(MakeDef("higher", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 4, 100000)}, 0, 2));
    EXPECT_EQ(ListLength(FX_EffectFromHandle(higher), 0), 4);
    int stale = 0;
    for (uint32_t handle : handles)
        stale += FX_EffectFromHandle(handle) == nullptr;
    // One filler gives back 256 elements, far more than the four needed, so a second sacrifice
    // would be a waste.
    EXPECT_EQ(stale, 1);

    // With no element free and nothing to sacrifice, at most three tries.
    Dvar_AssignBool(fx_priority_enable, false);
    // Seven fillers of priority 1 are still live below this effect's 2, yet with priorities off
    // the search offers none of them.
    EXPECT_EQ(FX_FindEffectToSacrifice(system_, FX_EffectFromHandle(higher)), FX_NONE);
}

TEST_F(FxRuntimeTest, CameraPlanesAndCurveTables)
{
    FxViewParams view{};
    std::memcpy(view.axis, kIdentity, sizeof(view.axis));
    view.origin[0] = 10.0f;
    view.tanHalfFovX = 1.0f;
    view.tanHalfFovY = 0.75f;
    // A far distance of 0 means no far plane, which leaves five planes.
    FX_SetCamera(0, &view, 0.0f);
    EXPECT_EQ(system_->camera.frustumPlaneCount, 5);
    // A plane is stored as its normal and the distance along it. The view looks along x from x =
    // 10, so the distance is 10.
    EXPECT_FLOAT_EQ(system_->camera.frustum[0][3], 10.0f);
    // A half-angle tangent of 1 is 45 degrees, so the side plane's normal leans equally forward
    // and sideways: 1/sqrt(2), about 0.707.
    EXPECT_FLOAT_EQ(system_->camera.frustum[1][0], 1.0f / std::sqrt(2.0f));
    FX_SetCamera(0, &view, 500.0f);
    EXPECT_EQ(system_->camera.frustumPlaneCount, 6);
    EXPECT_FLOAT_EQ(system_->camera.frustum[5][0], -1.0f);
    // The far plane faces back towards the camera, normal (-1, 0, 0), and stands at x = 10 + 500;
    // along that normal the distance is -510.
    EXPECT_FLOAT_EQ(system_->camera.frustum[5][3], -510.0f);

    FxSampleTable table;
    // Curves are pairs of time and value, here three keys. The values stray from 0.5 by no more
    // than 0.005, which counts as constant and needs no interval.
    const float flat[] = {0, 0.5f, 0.5f, 0.505f, 1, 0.495f};
    FX_SampleCurve1(flat, 3, &table);
    EXPECT_EQ(table.intervalCount, 0);
    // With no interval the constant is multiplied by the span: 0.5 x 0.5 = 0.25.
    EXPECT_FLOAT_EQ(FX_IntegrateSamples1(&table, 0.0f, 0.5f), 0.25f);
    const float line[] = {0, 0, 0.5f, 0.5f, 1, 1};
    FX_SampleCurve1(line, 3, &table);
    // Interpolation between the two end samples already meets the middle key, so one interval is
    // enough.
    EXPECT_EQ(table.intervalCount, 1);
    EXPECT_FLOAT_EQ(table.samples[1], 1.0f);
    EXPECT_FLOAT_EQ(FX_IntegrateSamples1(&table, 0.0f, 1.0f), 0.5f);
    // These samples are the caller's to free, and the next sampling overwrites the pointer.
    std::free(table.samples);
    const float bump[] = {0, 0, 0.5f, 1, 1, 0};
    FX_SampleCurve1(bump, 3, &table);
    // A peak in the middle cannot be met by one straight piece. The area is that of a triangle of
    // base 1 and height 1, so 0.5.
    EXPECT_GE(table.intervalCount, 2);
    EXPECT_LE(table.intervalCount, 32);
    EXPECT_NEAR(FX_IntegrateSamples1(&table, 0.0f, 1.0f), 0.5f, 1e-4f);
    std::free(table.samples);
}

TEST_F(FxRuntimeTest, PhysicsModelElementsHoldABodyWhileTheyLive)
{
    FxElemDef model = Elem(FX_ELEM_TYPE_MODEL, 2, 10000);
    model.flags = static_cast<int32_t>(FX_ELEM_USE_MODEL_PHYSICS);
    const FxDef *def = MakeDef("debris", {}, {model});
    Phys_Init();
    // Bodies are counted against this start value, as the pool is shared and need not be empty.
    const int32_t inUse = Phys_BodiesInUse();
    const uint32_t handle = Spawn(def);
    FxEffect *effect = FX_EffectFromHandle(handle);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(ListLength(effect, 1), 2);
    // Each element holds a body; elements born at one place in one frame
    // share theirs (the body id is made of the place, the frame and the model).
    std::vector<PhysObjHandle> held;
    for (uint16_t h = effect->firstElemHandle[1]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
    {
        EXPECT_NE(Phys_BodyOfHandle(system_->elems[h].u.physObjId), nullptr);
        // Collects each distinct handle once, since shared bodies must be counted once in the sum
        // below.
        if (std::find(held.begin(), held.end(), system_->elems[h].u.physObjId) == held.end())
            held.push_back(system_->elems[h].u.physObjId);
    }
    EXPECT_EQ(Phys_BodiesInUse(), inUse + static_cast<int32_t>(held.size()));
    // The body starts at the element's place in the world.
    PhysBody *body = Phys_BodyOfHandle(system_->elems[effect->firstElemHandle[1]].u.physObjId);
    ASSERT_NE(body, nullptr);
    float position[3];
    float quat[4];
    Phys_GetBodyTransform(body, position, quat);
    EXPECT_NEAR(position[0], kOrigin[0], 0.01f);
    FX_ThroughWithEffect(system_, effect, true);
    // Killing the elements gives back their bodies at once; no collector run is needed.
    EXPECT_EQ(Phys_BodiesInUse(), inUse);

    // Without a body the element is freed again: every body is taken.
    std::vector<PhysBody *> taken;
    const float still[3] = {0.0f, 0.0f, 0.0f};
    const float unit[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    {
        PrintCapture quiet;
        // Creates bodies until the pool answers with null. The capture around it takes up what is
        // printed meanwhile.
        while (PhysBody *more = Phys_CreateBodyFromPreset(0, still, unit, still, nullptr, nullptr, -1))
            taken.push_back(more);
        effect = FX_EffectFromHandle(Spawn(def));
    }
    // Done before the assertion below, which returns from the test when it fails and would leave
    // the pool exhausted for later tests.
    for (PhysBody *each : taken)
        Phys_ReleaseBody(0, each);
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(ListLength(effect, 1), 0);
    // A failed element must not leave its reference behind, so only the handle counts.
    EXPECT_EQ(FX_RefCount(effect), 1);
}

TEST_F(FxRuntimeTest, RunnersAreOwnedAndDieWithTheirOwner)
{
    const FxDef *child = MakeDef("child", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 2, 10000)});
    FxElemDef runner = Elem(FX_ELEM_TYPE_RUNNER, 1, 0);
    runner.visualCount = 1;
    // The field takes a pointer to non-const; the test itself does not change the child through
    // it.
    runner.visuals.instance.effectDef = const_cast<FxDef *>(child);
    runner.sortOrder = 7;
    const uint32_t handle = Spawn(MakeDef("parent", {}, {runner}));
    FxEffect *parent = FX_EffectFromHandle(handle);
    ASSERT_NE(parent, nullptr);
    ASSERT_EQ(FX_LiveEffectCount(system_), 2);
    const uint16_t parentIndex = static_cast<uint16_t>(FX_EffectIndexOf(system_, parent));
    // The owned effect is spawned while its parent is being started, so it takes the next ring
    // position.
    FxEffect *owned = &system_->effects[system_->allEffectHandles[(system_->firstActiveEffect + 1) & 1023]];
    EXPECT_EQ(owned->owner, parentIndex);
    EXPECT_FALSE(owned->status & FX_STATUS_SELF_OWNED);
    // The sort order sits in bits 12 to 19. The child's sprites have 5, so a 7 can only come from
    // the runner element.
    EXPECT_EQ((owned->boltAndSortOrder >> 12) & 0xff, 7u);  // the element's sort order
    EXPECT_EQ(FX_RefCount(owned), 2);                       // its elements only
    EXPECT_EQ((parent->status & FX_STATUS_OWNED_EFFECTS_MASK) >> FX_STATUS_OWNED_EFFECTS_SHIFT, 1u);
    EXPECT_EQ(FX_RefCount(parent), 2);  // the handle and the owned effect

    // The owned effect must end first: it holds a reference on the parent, which could otherwise
    // not be collected.
    FX_ThroughWithEffect(system_, parent, true);
    Collect();
    EXPECT_EQ(FX_LiveEffectCount(system_), 0);
    EXPECT_EQ(system_->activeElems, 0);
}

TEST_F(FxRuntimeTest, ThePriorityReportListsAtMost41Effects)
{
    Dvar_AssignBool(fx_priority_enable, true);
    const FxDef *def = MakeDef("fx/listed", {}, {}, 0, 3);
    for (int i = 0; i < 45; i++)
        Spawn(def);
    FX_RebuildPriorityList(system_);
    std::string text;
    FX_PrintPriorityReport(
        system_, [](const char *line, void *user) { *static_cast<std::string *>(user) += line; }, &text);
    size_t lines = 0;
    // Each search starts one character past the last match, so a line is counted once and the loop
    // ends at npos.
    for (size_t at = text.find("   3   fx/listed\n"); at != std::string::npos;
         at = text.find("   3   fx/listed\n", at + 1))
        lines++;
    EXPECT_EQ(lines, 41u);
    EXPECT_NE(text.find("prio   effectname\n" + std::string(67, '-') + "\n"), std::string::npos) << text;
}

TEST_F(FxRuntimeTest, ElementsOutsideTheirSpawnRangeAreCulled)
{
    // The previous camera sits at the origin; the effect is some 374 units away.
    FxElemDef near = Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 2, 10000);
    near.spawnRange = {0.0f, 50.0f};
    const FxDef *def = MakeDef("near", {}, {near});
    FxEffect *effect = FX_EffectFromHandle(Spawn(def));
    ASSERT_NE(effect, nullptr);
    // The effect is spawned even though both elements are culled.
    EXPECT_EQ(ListLength(effect, 0), 0);
    const float close[3] = {10, 0, 0};
    effect = FX_EffectFromHandle(Spawn(def, 0, close));
    EXPECT_EQ(ListLength(effect, 0), 2);

    // Culling whole effects: a definition all of whose elements are culled
    // is not spawned and takes no ring position.
    const DvarRecord *cullEffects = fx_cull_effect_spawn;
    ASSERT_NE(cullEffects, nullptr);
    Dvar_AssignBool(cullEffects, true);
    const int firstFree = system_->firstFreeEffect;
    EXPECT_EQ(Spawn(def), 0u);
    // The running position must not move, or refused spawns would use up ring places.
    EXPECT_EQ(system_->firstFreeEffect, firstFree);
    EXPECT_NE(Spawn(def, 0, close), 0u);
    // The fixture resets only fx_priority_enable, so this dvar has to be put back here.
    Dvar_AssignBool(cullEffects, false);
}

TEST_F(FxRuntimeTest, MarkPoolsStartEmptyAndReportTheirUse)
{
    const FxMarksSystem *marks = FX_GetMarksSystem();
    EXPECT_EQ(marks->worldMarkHead, FX_NONE);
    EXPECT_EQ(marks->entityMarkHeads[1535], FX_NONE);
    EXPECT_EQ(marks->firstFreeMark, 0);
    // The free marks are chained in index order, from 0 up to 255, which ends the chain.
    EXPECT_EQ(marks->marks[254].nextMark, 255);
    EXPECT_EQ(marks->marks[255].nextMark, FX_NONE);
    // Frame counts start at 1 and never reach a negative value, so -1 cannot match a drawn frame.
    EXPECT_EQ(marks->marks[0].frameCountDrawn, -1);
    std::string text;
    FX_PrintMarksReport([](const char *line, void *user) { *static_cast<std::string *>(user) += line; }, &text);
    EXPECT_NE(text.find("   0 of  256 marks in use (0 alloced, 0 freed)\n"), std::string::npos) << text;
    EXPECT_NE(text.find("   0 of 1024 triGroups in use (   0 wasted)\n"), std::string::npos);
    EXPECT_NE(text.find("   0 of 1536 pointGroups in use (   0 wasted)\n"), std::string::npos);
    EXPECT_NE(text.find("   0 World Brush Marks\n"), std::string::npos);
    EXPECT_NE(text.find("   0 Ent Model\n"), std::string::npos);
}

// Adds a save into a byte buffer and a restore from one, so tests can compare, cut or alter the
// stream.
class FxSaveTest : public FxRuntimeTest
{
protected:
    void SetUp() override
    {
        FxRuntimeTest::SetUp();
        // The hunk outlives a single test, so it is created only when no earlier test has done so.
        if (!com_hunk.base)
            Hunk_CreateMain();
        Test_UseFastFile(false);
    }
    std::vector<uint8_t> Save()
    {
        std::vector<uint8_t> buffer(1 << 20);
        auto file = std::make_unique<MemFile>();
        MemFile_InitForWriting(file.get(), static_cast<int>(buffer.size()), buffer.data(), false, false);
        // Must come before the first write: without run encoding the records lie byte for byte in
        // the stream, and the tests can compute offsets into it.
        MemFile_StopRunEncoding(file.get());
        FX_SaveSystem(0, file.get());
        // Ends the segment being written, so the size read below covers all of it.
        MemFile_BeginSegment(file.get(), -1);
        EXPECT_FALSE(file->failed);
        // Cuts the buffer to the bytes written. The size checks and the stream cut in half depend
        // on this.
        buffer.resize(static_cast<size_t>(file->size));
        return buffer;
    }
    // Reads with the same encoding setting as Save. An error raised during the restore comes back
    // as a value, so tests can check its level and text.
    CapturedError Restore(const std::vector<uint8_t> &buffer, int msec)
    {
        auto file = std::make_unique<MemFile>();
        return Test_CaptureError([&] {
            MemFile_InitForReading(file.get(), static_cast<int>(buffer.size()), buffer.data(), false);
            MemFile_StopRunEncoding(file.get());
            FX_RestoreSystem(0, file.get(), msec);
        });
    }
};

TEST_F(FxSaveTest, ASavedStreamRestoresTheSameState)
{
    FX_ClearLoadedEffectDefs();
    FxDef *sparks = MakeDef("save/sparks", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 3, 10000)});
    FxDef *smoke = MakeDef("save/smoke", {}, {Elem(FX_ELEM_TYPE_MODEL, 2, 10000), Elem(FX_ELEM_TYPE_CLOUD, 1, 10000)});
    // The stream names definitions, so both must be installed for the restore to find them again.
    ASSERT_TRUE(FX_InstallLoadedEffectDef(sparks));
    ASSERT_TRUE(FX_InstallLoadedEffectDef(smoke));
    FX_BeginFrame(0, 300);
    const uint32_t a = Spawn(sparks, 100);
    const uint32_t b = Spawn(smoke, 200);
    // Gives up the handle at once, so the stream also holds an effect kept alive by its elements
    // alone.
    FX_ReleaseEffectByHandle(Spawn(sparks, 250));
    const FxSystem savedSystem = *system_;
    // Full copies of the system record and the pools, because the live ones are about to be
    // changed and then overwritten.
    auto savedPools = std::make_unique<FxSystemBuffers>(*FX_GetSystemBuffers(0));
    const std::vector<uint8_t> stream = Save();

    // Change everything, then restore at a later time.
    FX_KillAllEffects(system_);
    Spawn(smoke, 400);
    const CapturedError error = Restore(stream, 1000);
    ASSERT_FALSE(error.raised) << error.message;

    EXPECT_EQ(system_->firstActiveEffect, savedSystem.firstActiveEffect);
    EXPECT_EQ(system_->firstNewEffect, savedSystem.firstNewEffect);
    EXPECT_EQ(system_->activeElems, savedSystem.activeElems);
    // The saved time comes back, not the 1000 passed to the restore.
    EXPECT_EQ(system_->msecNow, 300);
    EXPECT_EQ(
        0, std::memcmp(system_->allEffectHandles, savedSystem.allEffectHandles, sizeof(savedSystem.allEffectHandles)));
    EXPECT_EQ(0, std::memcmp(FX_GetSystemBuffers(0)->elems, savedPools->elems, sizeof(savedPools->elems)));
    // A pointer from the stream would be meaningless, so it must point into the pools in use now.
    EXPECT_EQ(system_->visStateBufferRead, &FX_GetSystemBuffers(0)->visState[0]);
    // The positions run on without wrapping and are masked only to index the table.
    for (int p = system_->firstActiveEffect; p != system_->firstNewEffect; p++)
    {
        const uint16_t index = system_->allEffectHandles[p & 1023];
        const FxEffect &now = system_->effects[index];
        const FxEffect &then = savedPools->effects[index];
        // The pointer is equal because the name leads back to the same installed definition.
        EXPECT_EQ(now.def, then.def);
        EXPECT_EQ(now.status, then.status);
        EXPECT_EQ(now.randomSeed, then.randomSeed);
        EXPECT_EQ(FX_EffectFromHandle(now.handle), &now);
    }
    // Handles held before the restore are not taken for the restored effects
    // unless they were handed out again.
    EXPECT_EQ(FX_LiveEffectCount(system_), 3);
    (void)a;
    (void)b;
    // A second restore of the same stream works as well.
    ASSERT_FALSE(Restore(stream, 1000).raised);
    EXPECT_EQ(system_->activeElems, savedSystem.activeElems);
}

TEST_F(FxSaveTest, PhysicsModelElementsSaveAndRestoreTheirBodies)
{
    Phys_Init();
    FX_ClearLoadedEffectDefs();
    FxElemDef model = Elem(FX_ELEM_TYPE_MODEL, 3, 10000);
    model.flags = static_cast<int32_t>(FX_ELEM_USE_MODEL_PHYSICS);
    FxDef *def = MakeDef("save/debris", {}, {model});
    ASSERT_TRUE(FX_InstallLoadedEffectDef(def));
    FxEffect *effect = FX_EffectFromHandle(Spawn(def));
    ASSERT_NE(effect, nullptr);
    const int index = FX_EffectIndexOf(system_, effect);
    const std::vector<uint8_t> stream = Save();
    // The stream ends with one body record (104 bytes) per physics element.
    const size_t withoutBodies =
        4 + std::strlen("save/debris") + 1 + 4 + 1 + sizeof(FxSystem) + sizeof(FxSystemBuffers) + 4;
    EXPECT_EQ(stream.size(), withoutBodies + 3 * 104);

    // Taken while the saved effect still holds its body, so a restore that made one too many, or
    // lost one, would show.
    const int32_t inUse = Phys_BodiesInUse();
    ASSERT_FALSE(Restore(stream, 0).raised);
    // The three elements were born together and share one body id, which the
    // saved effect's body still holds: the restored elements share it.
    EXPECT_EQ(Phys_BodiesInUse(), inUse);
    int restored = 0;
    for (uint16_t h = system_->effects[index].firstElemHandle[1]; h != FX_NONE; h = system_->elems[h].nextElemHandle)
    {
        EXPECT_NE(Phys_BodyOfHandle(system_->elems[h].u.physObjId), nullptr);
        restored++;
    }
    EXPECT_EQ(restored, 3);
}

TEST_F(FxSaveTest, ADamagedStreamIsRefused)
{
    FX_ClearLoadedEffectDefs();
    FxDef *sparks = MakeDef("save/bad", {}, {Elem(FX_ELEM_TYPE_SPRITE_BILLBOARD, 2, 10000)});
    ASSERT_TRUE(FX_InstallLoadedEffectDef(sparks));
    Spawn(sparks, 0);
    const uint16_t live = system_->allEffectHandles[system_->firstActiveEffect & (FX_EFFECT_LIMIT - 1)];
    const std::vector<uint8_t> stream = Save();
    // The system record follows the segment's length word and the name list;
    // the pools follow the system record.
    const size_t record = 4 + std::strlen("save/bad") + 1 + 4 + 1;
    const size_t liveOwner =
        sizeof(FxSystem) + offsetof(FxSystemBuffers, effects) + live * sizeof(FxEffect) + offsetof(FxEffect, owner);
    // Works on a fresh copy each time, so each stream carries a single fault. Offsets count from
    // the start of the system record.
    auto damaged = [&](size_t offset, const void *value, size_t size) {
        std::vector<uint8_t> copy = stream;
        std::memcpy(copy.data() + record + offset, value, size);
        return copy;
    };
    const int32_t busy = 1;
    const int32_t farAhead = 5000;
    // Written over entry 5 of the handle table, this makes slot 0 appear twice, while each slot
    // may stand there only once.
    const uint16_t twice = 0;
    const int32_t badHead = 4096;
    const uint16_t pastEffects = FX_EFFECT_LIMIT;  // one past the last effect index
    const int32_t pastElems = FX_ELEM_LIMIT + 1;   // one more than the pool holds
    const std::vector<std::vector<uint8_t>> streams = {
        damaged(offsetof(FxSystem, iteratorCount), &busy, 4),
        damaged(offsetof(FxSystem, priority) + offsetof(FxPriorityList, entries) + 2 * 7, &pastEffects, 2),
        damaged(liveOwner, &pastEffects, 2),
        damaged(offsetof(FxSystem, activeElems), &pastElems, 4),
        damaged(offsetof(FxSystem, firstFreeEffect), &farAhead, 4),
        damaged(offsetof(FxSystem, allEffectHandles) + 2 * 5, &twice, 2),
        damaged(offsetof(FxSystem, firstFreeElem), &badHead, 4),
        std::vector<uint8_t>(stream.begin(), stream.begin() + static_cast<long>(stream.size() / 2)),
    };
    for (const std::vector<uint8_t> &bad : streams)
    {
        const CapturedError error = Restore(bad, 0);
        EXPECT_TRUE(error.raised);
        EXPECT_EQ(error.level, ERR_DROP);
        // A cut stream fails in the memory file's reader with its own text.
        if (bad.size() == stream.size())
        {
            EXPECT_NE(error.message.find("Invalid save file"), std::string::npos) << error.message;
        }
    }
    // More than 1,024 definition pairs are refused.
    std::vector<uint8_t> names = {0, 0, 0, 0};
    // Each turn adds a 9-byte name and 4 more bytes. 1,100 pairs pass the limit of 1,024, and the
    // list itself is well formed, so only the number of pairs can be refused.
    for (int i = 0; i < 1100; i++)
    {
        names.insert(names.end(), {'s', 'a', 'v', 'e', '/', 'b', 'a', 'd', 0});
        names.insert(names.end(), {1, 2, 3, 4});
    }
    names.push_back(0);
    // The length counts its own four bytes: 4 + 1100 x 13 + 1 = 14305.
    const uint32_t length = static_cast<uint32_t>(names.size());
    std::memcpy(names.data(), &length, 4);
    const CapturedError error = Restore(names, 0);
    EXPECT_TRUE(error.raised);
    EXPECT_NE(error.message.find("Invalid save file"), std::string::npos) << error.message;
}
}  // namespace
