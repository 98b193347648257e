// Animation sets: construction, the "void" fallback for missing clips, the
// sync-group setup and its errors, and the entry and note queries.
#include "tests/animation/anim_test_fixture.h"

#include "universal/com_error.h"

#include <cstddef>

namespace
{
// Clips are written as files first, then registered by Find, then put into sets by name;
// XAnimCreate raises an error for a name that is not registered yet.
class XAnimSetTest : public AnimTest
{
protected:
    void SetUp() override
    {
        AnimTest::SetUp();
        // The two defaults for a missing clip, one for each kind of group. They have to exist
        // before a test looks up a clip that has no file.
        WriteClip("void", false, 1);
        WriteClip("void_loop", true, 1);
        // The two looping clips and the non-looping "wave" give the sync checks leaves of both
        // kinds.
        WriteClip("walk", true, 30, 20);
        WriteClip("run", true, 30, 20);
        WriteClip("wave", false, 30, 30);
    }

    // A one-bone clip of frames frames (the file's count) at a rate, with a
    // note "hit" twice.
    static void WriteClip(const char *name, bool looping, uint16_t frames, int16_t rate = 30)
    {
        // The notes lie at frames 0 and 1. The loader adds "end" behind them, so a loaded clip has
        // three notes, with "end" at index 2.
        const TestAnimFile file = PlainClipFile(looping, frames, rate, {{"hit", 0}, {"hit", 1}});
        WriteFile(std::string("xanim/") + name, file.Build().bytes);
    }

    // Loads the clip or its default and registers it under the name asked for. The text printed on
    // the way replaces what printed held, so a silent second call leaves it empty.
    static XAnimClip *Find(const char *name, std::string *printed = nullptr)
    {
        XAnimClip *clip = nullptr;
        const std::string text = AnimTest_Printed([&] { clip = XAnim_FindPartsOrDefault(name, XAnim_HunkAlloc); });
        if (printed)
            *printed = text;
        return clip;
    }

    // root (blend, flags) -> group (blend, groupFlags) -> the leaves.
    XAnimSet *TwoLevelSet(int rootFlags, int groupFlags, const std::vector<const char *> &leaves)
    {
        // The leaves must be registered before XAnimCreate below asks for them by name.
        for (const char *leaf : leaves)
            Find(leaf);
        // Entry 0 is the root, entry 1 the group, and the leaves follow from 2: with {"walk",
        // "run"} there are 4 entries and "run" is entry 3.
        const int count = 2 + static_cast<int>(leaves.size());
        XAnimSet *set = XAnimCreateAnims("test_tree", count, XAnim_HunkAlloc);
        XAnimBlend(set, 0, "root", 1, 1, rootFlags);
        // The numbers after the name are the first child's index and the count of children, so the
        // children of a blend lie next to each other.
        XAnimBlend(set, 1, "group", 2, static_cast<int>(leaves.size()), groupFlags);
        for (size_t i = 0; i < leaves.size(); i++)
            XAnimCreate(set, 2 + static_cast<int>(i), leaves[i]);
        return set;
    }

    // Runs the sync setup, which also changes the set: it passes flags down, marks the sync master
    // and may swap default clips. The tests therefore look at the entries only after this call.
    static std::string SetupError(XAnimSet *set)
    {
        const CapturedError error = Test_CaptureError([&] { XAnim_SetupNodeSync(set); });
        return error.raised ? error.message : "<none>";
    }
};

TEST_F(XAnimSetTest, ALoopsyncRootOfLoopingLeaves)
{
    XAnimSet *set = TwoLevelSet(XANIM_FLAG_LOOPSYNC, 0, {"walk", "run"});
    EXPECT_EQ(SetupError(set), "<none>");
    // The entry that was given the sync flag becomes the master; the group below inherits the flag
    // without the master mark.
    EXPECT_EQ(set->entries[0].blend.flags, XANIM_FLAG_LOOPSYNC | XANIM_FLAG_SYNC_MASTER);
    EXPECT_EQ(set->entries[1].blend.flags, XANIM_FLAG_LOOPSYNC);
    EXPECT_EQ(set->entries[1].parent, 0);
    EXPECT_EQ(set->entries[3].parent, 1);
    EXPECT_EQ(set->entries[2].leafMark, 1);
    EXPECT_STREQ(XAnim_EntryName(set, 3), "run");
    // The name "group" given at creation is not kept without debug names, while a leaf still has
    // the name of its clip.
    EXPECT_STREQ(XAnim_EntryName(set, 1), "");
    EXPECT_TRUE(XAnim_EntryLoops(set, 0));
    EXPECT_TRUE(XAnim_IsLeafOrSynced(set, 1));
    // Children are counted from 0, so child 1 of a group whose first child is entry 2 is entry 3.
    EXPECT_EQ(XAnim_NthChildIndex(set, 1, 1), 3);
    EXPECT_EQ(XAnim_ChildCount(set, 1), 2);
    EXPECT_TRUE(XAnim_IsLeafAnim(set, 2));
    EXPECT_EQ(XAnim_SetEntryCount(set), 4);
    EXPECT_EQ(XAnim_SetName(set), nullptr);  // no debug names without developer
}

TEST_F(XAnimSetTest, AMissingClipTakesTheDefaultOfItsGroup)
{
    std::string printed;
    XAnimClip *missing = Find("jump", &printed);
    EXPECT_EQ(printed, "^1ERROR: xanim 'jump' not found\n"
                       "^3WARNING: Couldn't find xanim 'jump', using default xanim 'void' instead\n");
    ASSERT_NE(missing, nullptr);
    // The copy carries the name asked for, not "void", and only isDefault tells it from a real
    // clip.
    EXPECT_EQ(missing->isDefault, 1);
    EXPECT_STREQ(missing->name, "jump");
    EXPECT_EQ(missing->looping, 0);
    // A second call finds the registered copy without a warning.
    EXPECT_EQ(Find("jump", &printed), missing);
    EXPECT_EQ(printed, "");

    // In a non-looping group the non-looping copy stays.
    XAnimSet *still = TwoLevelSet(0, XANIM_FLAG_NONLOOPSYNC, {"wave", "jump"});
    EXPECT_EQ(SetupError(still), "<none>");
    EXPECT_EQ(still->entries[3].parts, missing);
    // The flag was given to the group this time, so the group is the master and not the root.
    EXPECT_EQ(still->entries[1].blend.flags, XANIM_FLAG_NONLOOPSYNC | XANIM_FLAG_SYNC_MASTER);

    // In a looping group it becomes "void_loop".
    XAnimSet *moving = TwoLevelSet(0, XANIM_FLAG_LOOPSYNC, {"walk", "jump"});
    EXPECT_EQ(SetupError(moving), "<none>");
    // The setup replaces the clip pointer in the entry, so the name changes from "jump" too. A
    // real non-looping clip in this place is an error, as the next test shows with "wave".
    EXPECT_STREQ(moving->entries[3].parts->name, "void_loop");
    EXPECT_EQ(moving->entries[3].parts->looping, 1);
}

TEST_F(XAnimSetTest, SyncErrors)
{
    // The quotes for the set's name are empty because the set has no debug names here.
    EXPECT_EQ(SetupError(TwoLevelSet(0, XANIM_FLAG_LOOPSYNC, {"walk", "wave"})),
              "\025animation 'wave' in '' cannot be sync looping and nonlooping");
    EXPECT_EQ(SetupError(TwoLevelSet(0, XANIM_FLAG_NONLOOPSYNC, {"wave", "walk"})),
              "\025animation 'walk' in '' cannot be sync nonlooping and looping");
    EXPECT_EQ(SetupError(TwoLevelSet(0, XANIM_FLAG_LOOPSYNC | XANIM_FLAG_NONLOOPSYNC, {"walk"})),
              "\025animation cannot be sync looping and sync nonlooping");
    // The root lies one step above the group, hence "1 nodes above"; '1' is the group's entry
    // index, shown in place of its name.
    EXPECT_EQ(SetupError(TwoLevelSet(XANIM_FLAG_LOOPSYNC, XANIM_FLAG_LOOPSYNC, {"walk"})),
              "\025duplicate specification of animation sync in '', 1 nodes above '1'");

    // With debug names the set's and the entries' names are shown.
    Dvar_AssignIntByName("developer", 1);
    // The pool is set up again after each change of developer, and the set is created after that,
    // so that it gets its names.
    XAnim_InitNodePool();
    EXPECT_EQ(SetupError(TwoLevelSet(XANIM_FLAG_LOOPSYNC, XANIM_FLAG_LOOPSYNC, {"walk"})),
              "\025duplicate specification of animation sync in 'test_tree', 1 nodes above 'group'");
    Dvar_AssignIntByName("developer", 0);
    XAnim_InitNodePool();
}

TEST_F(XAnimSetTest, AdditivesDoNotNest)
{
    XAnimSet *set = XAnimCreateAnims("additive", 4, XAnim_HunkAlloc);
    // Entry 0 is not examined: an additive root with an additive child is fine.
    XAnimBlend(set, 0, "root", 1, 1, XANIM_FLAG_ADDITIVE);
    XAnimBlend(set, 1, "first", 2, 1, XANIM_FLAG_ADDITIVE);
    // The error comes from XAnimBlend itself, as entry 2 is placed under the additive entry 1,
    // before any sync setup. The parent has to be created first.
    const CapturedError error = Test_CaptureError([&] { XAnimBlend(set, 2, "second", 3, 1, XANIM_FLAG_ADDITIVE); });
    EXPECT_TRUE(error.raised);
    EXPECT_EQ(error.level, ERR_DROP);
    EXPECT_EQ(error.message, "\025Do not nest additives");
}

TEST_F(XAnimSetTest, ACreateOfAnUnregisteredClipEndsTheLoad)
{
    XAnimSet *set = XAnimCreateAnims("missing", 1, XAnim_HunkAlloc);
    const CapturedError error = Test_CaptureError([&] { XAnimCreate(set, 0, "never_loaded"); });
    EXPECT_EQ(error.message, "\025Cannot find xanim 'never_loaded'");

    // Without "void" the fallback itself fails.
    WriteFile("xanim/void", "");
    // An empty file fails to load, just like an absent one. The name has to be new, since a
    // registered one would be found without the fallback.
    const CapturedError noVoid = Test_CaptureError([&] { Find("also_missing"); });
    EXPECT_EQ(noVoid.message, "\025Cannot find xanim 'void'.");
}

TEST_F(XAnimSetTest, DurationsNotesAndDisplayNames)
{
    XAnimSet *set = TwoLevelSet(0, 0, {"walk", "wave", "jump"});
    // walk: 30 looping frames at 20 a second; wave: 29 frames at 30.
    EXPECT_EQ(XAnim_LeafDurationMs(set, 2), 1500);
    // 29 / 30 of a second is 966.67 ms, and the fraction is dropped.
    EXPECT_EQ(XAnim_LeafDurationMs(set, 3), 966);
    EXPECT_FLOAT_EQ(XAnim_LeafDurationSec(set, 2), 1.5f);
    EXPECT_EQ(XAnim_LeafFrameCount(set, 3), 29);

    const uint16_t hit = Str("hit");
    int index = -1;
    EXPECT_TRUE(XAnim_FindNote(set, 2, hit, &index));
    // "hit" occurs twice and the first one is reported.
    EXPECT_EQ(index, 0);
    EXPECT_TRUE(XAnim_FindNote(set, 2, XAnim_EndString() ? XAnim_EndString() : Str("end"), &index));
    EXPECT_EQ(index, 2);
    EXPECT_FALSE(XAnim_FindNote(set, 2, Str("miss"), &index));
    // A blend entry has no notes.
    EXPECT_FALSE(XAnim_FindNote(set, 1, hit, &index));
    // There is no result to check: the call only has to return for an entry without a clip.
    XAnim_PushNoteTimes(set, 1, hit);

    // Without debug names: the index of a blend entry, a leaf's plain name.
    EXPECT_STREQ(XAnim_DisplayNameOfEntry(set, 1), "1");
    EXPECT_STREQ(XAnim_DisplayNameOfEntry(set, 4), "jump");

    Dvar_AssignIntByName("developer", 1);
    XAnim_InitNodePool();
    XAnimSet *named = TwoLevelSet(0, 0, {"walk", "jump"});
    EXPECT_STREQ(XAnim_SetName(named), "test_tree");
    EXPECT_STREQ(XAnim_DisplayNameOfEntry(named, 1), "group");
    EXPECT_STREQ(XAnim_DisplayNameOfEntry(named, 2), "walk");
    // A default clip is marked as missing only with debug names; above, the same clip shows as
    // plain "jump".
    EXPECT_STREQ(XAnim_DisplayNameOfEntry(named, 3), "^3jump (missing)");
    XAnim_FreeSetDebugNames(named);
    EXPECT_EQ(named->name, nullptr);
    EXPECT_EQ(named->debugNames, nullptr);
    // developer goes back to 0 and the pool is set up once more, so the tests that follow run
    // without debug names.
    Dvar_AssignIntByName("developer", 0);
    XAnim_InitNodePool();

    // The release hands the whole allocation to the callback.
    static int releasedSize;
    // The lambda captures nothing and can write releasedSize only because that variable is static.
    XAnim_ReleaseAnimSet(
        set, [](void *, int size, int) { releasedSize = size; }, 0);
    // Five entries: the root, the group and three leaves, stored in one block behind the set's
    // header.
    EXPECT_EQ(releasedSize, static_cast<int>(offsetof(XAnimSet, entries) + 5 * sizeof(XAnimEntry)));
}
}  // namespace
