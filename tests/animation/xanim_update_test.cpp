// The per-frame update: time steps by rate and frequency, wrapping and the
// clamp of non-looping clips, notetracks in order through the notify
// (immediate and stepped), "end" at the clamp once per frame, the bounded
// note list, sync groups and pruning.
#include "tests/animation/anim_tree_fixture.h"

#include <limits>

namespace
{
class XAnimUpdateTest : public AnimTreeTest
{
protected:
    void SetUp() override
    {
        AnimTreeTest::SetUp();
        // Looping, 20 frames a cycle at 40 frames a second: frequency 2.
        // Notes at 0.25, 0.5 and 0.95.
        PlainClip("loop", true, 20, 40, {{"a", 5}, {"b", 10}, {"c", 19}});
        // Not looping, 21 file frames (frame count 20) at 20: frequency 1;
        // notes at 0.25 and 0.5.
        PlainClip("once", false, 21, 20, {{"p", 5}, {"q", 10}});
        set_ = XAnimCreateAnims("update", 3, XAnim_HunkAlloc);
        XAnimBlend(set_, 0, "root", 1, 2, 0);
        XAnimCreate(set_, 1, "loop");
        XAnimCreate(set_, 2, "once");
        XAnim_SetupNodeSync(set_);
        model_ = Model("body", {{"tag_origin", -1, {}, 0}, {"j_a", 0, {1, 0, 0}, 1}});
        dobj_ = Instance(model_, set_);
        notify_ = Str("anim_notify");
    }
    void TearDown() override
    {
        Scr_StringRelease(0, notify_);
        AnimTreeTest::TearDown();
    }

    void Play(int anim, uint16_t notify)
    {
        XAnim_SetNodeGoalWeight(dobj_, anim, 1.0f, 0.0f, 1.0f, notify, 4, false);
        XAnim_UpdateWeights(dobj_, 0.0f);
    }

    // One game frame: the weight pass, then the stepped time pass with a
    // run of the waiting threads between steps; returns the steps taken.
    int Frame(float seconds)
    {
        XAnim_UpdateWeights(dobj_, seconds);
        int steps = 1;
        while (XAnim_UpdateTime(dobj_, seconds, true))
        {
            xanim_scriptSeams.runWaitingThreads();
            steps++;
            if (steps > 50)
                break;
        }
        return steps;
    }

    XAnimSet *set_ = nullptr;
    XModel *model_ = nullptr;
    DObj *dobj_ = nullptr;
    uint16_t notify_ = 0;
};

TEST_F(XAnimUpdateTest, ALoopingLeafWrapsWithOneMoreCycleAndNotifiesInOrder)
{
    Play(1, notify_);
    XAnim_ForceAnimTime(dobj_->tree, 1, 0.9f);
    XAnim_UpdateWeights(dobj_, 0.1f);
    XAnim_UpdateTime(dobj_, 0.1f, false);
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj_->tree, 1), 0.1f, 1e-6);
    EXPECT_EQ(NodeOf(dobj_, 1).cycles, 1);
    EXPECT_TRUE(XAnim_HasAnimWrapped(dobj_->tree, 1));
    EXPECT_TRUE(notifies().empty());  // no notifies without step mode

    // The same frame with notifies: after 0.9, "end" at 1, those before 0.1.
    notifies().clear();
    XAnim_ForceAnimTime(dobj_->tree, 1, 0.9f);
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, notify_, 4, false);
    const int steps = Frame(0.15f);  // 0.9 -> 0.2: c (0.95), end (1.0), then 0.0 .. 0.2
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"c", "|", "end", "|"}));
    for (const RecordedNotify &n : notifies())
    {
        if (n.entity >= 0)
        {
            EXPECT_EQ(n.entity, 7);
            EXPECT_EQ(n.name, "anim_notify");
        }
    }
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj_->tree, 1), 0.2f, 1e-5);
    // One wrap however many steps the frame took.
    EXPECT_EQ(NodeOf(dobj_, 1).cycles, 1);
    EXPECT_EQ(NodeOf(dobj_, 1).oldCycles, 0);
}

TEST_F(XAnimUpdateTest, SteppingStopsJustPastEachNotetrack)
{
    Play(2, notify_);
    // 0 -> 0.75 in one frame crosses p (0.25) and q (0.5).
    XAnim_UpdateWeights(dobj_, 0.75f);
    EXPECT_EQ(XAnim_UpdateTime(dobj_, 0.75f, true), 1);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"p"}));
    const XAnimNoteInfo *list;
    ASSERT_EQ(XAnim_GetNoteList(&list), 1);
    EXPECT_STREQ(list[0].name, "p");
    EXPECT_EQ(list[0].notifyType, 4);
    EXPECT_FLOAT_EQ(list[0].fraction, 0.25f / 0.251f);  // of this step's change
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj_->tree, 2), 0.251f, 1e-5);
    EXPECT_EQ(XAnim_UpdateTime(dobj_, 0.75f, true), 1);
    EXPECT_EQ(XAnim_UpdateTime(dobj_, 0.75f, true), 0);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"p", "q"}));
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj_->tree, 2), 0.75f, 1e-5);
}

TEST_F(XAnimUpdateTest, SeveralNotesOfOneStepComeInOrderWithWaitsBetween)
{
    Play(2, notify_);
    XAnim_UpdateWeights(dobj_, 0.75f);
    EXPECT_EQ(XAnim_UpdateTime(dobj_, 0.75f, false), 0);  // no notifies
    XAnim_ForceAnimTime(dobj_->tree, 2, 0.0f);
    XAnim_UpdateWeights(dobj_, 0.75f);
    XAnim_UpdateWeightsAndTime(dobj_, 0.75f, 3);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"p", "|", "q"}));
    const XAnimNoteInfo *list;
    ASSERT_EQ(XAnim_GetNoteList(&list), 2);
    EXPECT_STREQ(list[0].name, "p");
    EXPECT_STREQ(list[1].name, "q");
    EXPECT_FLOAT_EQ(list[0].fraction, 0.25f / 0.75f);
    EXPECT_FLOAT_EQ(list[1].fraction, 0.5f / 0.75f);
}

TEST_F(XAnimUpdateTest, ANonLoopingClipStopsShortThenSendsEndOncePerFrame)
{
    Play(2, notify_);
    XAnim_ForceAnimTime(dobj_->tree, 2, 0.9f);
    Frame(0.5f);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 2), 0.99999988f);
    EXPECT_EQ(Notes(), (std::vector<std::string>{}));
    Frame(0.05f);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 2), 1.0f);
    // It reaches 1 in a short first step; the rest of the frame sends nothing.
    EXPECT_EQ(Notes(), (std::vector<std::string>{"end", "|"}));

    // Every later frame sends "end" again, once, even when another anim's
    // notes make the frame take several steps.
    XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, 1.0f, notify_, 4, false);
    notifies().clear();
    Frame(0.3f);  // the loop crosses a (0.25) and b (0.5) from 0 to 0.6
    size_t ends = 0;
    for (const std::string &note : Notes())
        ends += note == "end";
    EXPECT_EQ(ends, 1u);
    EXPECT_EQ(Notes().size(), 5u);  // end, a, b and the waits between them
    notifies().clear();
    Frame(0.05f);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"end"}));

    // Without a goal weight it stops sending.
    XAnim_SetNodeGoalWeight(dobj_, 2, 0.0f, 1.0f, 1.0f, 0, 0, false);
    notifies().clear();
    Frame(0.05f);
    EXPECT_TRUE(Notes().empty());
}

TEST_F(XAnimUpdateTest, RateZeroOrNoEntityMovesOrSendsNothing)
{
    Play(1, notify_);
    NodeOf(dobj_, 1).rate = 0.0f;
    Frame(0.3f);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 1), 0.0f);
    NodeOf(dobj_, 1).rate = 1.0f;
    dobj_->entityRef = 0;
    Frame(0.3f);
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj_->tree, 1), 0.6f, 1e-5);
    EXPECT_TRUE(notifies().empty());
}

TEST_F(XAnimUpdateTest, TheNoteListKeepsTheEarliest512)
{
    // A clip of many notes, all passed in one unstepped frame.
    std::vector<std::pair<std::string, uint16_t>> notes;
    for (int i = 0; i < 254; i++)
        notes.push_back({"n" + std::to_string(i), static_cast<uint16_t>(i)});
    PlainClip("dense", false, 256, 255, notes);
    XAnimSet *set = XAnimCreateAnims("dense", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 3, 0);
    XAnimCreate(set, 1, "dense");
    XAnimCreate(set, 2, "dense");
    XAnimCreate(set, 3, "dense");
    DObj *dobj = Instance(model_, set);
    for (int anim = 1; anim <= 3; anim++)
        XAnim_SetNodeGoalWeight(dobj, anim, 1.0f, 0.0f, 1.0f, 0, anim, false);
    XAnim_UpdateWeights(dobj, 0.9f);
    XAnim_UpdateWeightsAndTime(dobj, 0.9f, 2);
    const XAnimNoteInfo *list;
    ASSERT_EQ(XAnim_GetNoteList(&list), XANIM_NOTE_LIST_SIZE);
    for (int i = 1; i < XANIM_NOTE_LIST_SIZE; i++)
        ASSERT_LE(list[i - 1].fraction, list[i].fraction) << i;
    // Three copies of each of the first notes, in insertion order.
    EXPECT_STREQ(list[0].name, "n0");
    EXPECT_EQ(list[0].notifyType, 1);
    EXPECT_EQ(list[1].notifyType, 2);
    EXPECT_EQ(list[2].notifyType, 3);
    EXPECT_STREQ(list[XANIM_NOTE_LIST_SIZE - 1].name, "n170");
}

TEST_F(XAnimUpdateTest, ALoopsyncGroupAdvancesAtTheWeightedMeanFrequency)
{
    PlainClip("slow", true, 30, 30);  // frequency 1
    PlainClip("fast", true, 10, 30);  // frequency 3
    XAnimSet *set = XAnimCreateAnims("sync", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 1, 0);
    XAnimBlend(set, 1, "group", 2, 2, XANIM_FLAG_LOOPSYNC);
    XAnimCreate(set, 2, "slow");
    XAnimCreate(set, 3, "fast");
    XAnim_SetupNodeSync(set);
    DObj *dobj = Instance(model_, set);
    XAnim_SetGoalWeightRaiseParents(dobj, 2, 0.5f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetGoalWeightRaiseParents(dobj, 3, 0.5f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    EXPECT_FLOAT_EQ(XAnim_AverageFrequency(XAnim_FindNodeOfAnim(dobj->tree, 1)), 2.0f);
    XAnim_UpdateWeights(dobj, 0.1f);
    XAnim_UpdateTime(dobj, 0.1f, false);
    EXPECT_FLOAT_EQ(XAnim_TimeOfAnim(dobj->tree, 1), 0.2f);
    EXPECT_FLOAT_EQ(XAnim_TimeOfAnim(dobj->tree, 2), 0.2f);
    EXPECT_FLOAT_EQ(XAnim_TimeOfAnim(dobj->tree, 3), 0.2f);

    // An anim leaving the group follows the master's time when it rejoins.
    XAnim_SetNodeGoalWeight(dobj, 3, 0.0f, 0.0f, 1.0f, 0, 0, false);
    NodeOf(dobj, 3).goalWeight = 0.0f;
    XAnim_UpdateWeights(dobj, 0.1f);
    XAnim_UpdateTime(dobj, 0.1f, false);
    EXPECT_FLOAT_EQ(XAnim_TimeOfAnim(dobj->tree, 1), 0.3f);  // frequency 1 alone
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj->tree, 3), 0);       // pruned
}

TEST_F(XAnimUpdateTest, InactiveAnimsRestartFromZeroAndEmptyNodesArePruned)
{
    PlainClip("wave", false, 31, 30);  // frequency 1
    XAnimSet *set = XAnimCreateAnims("upper", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "loop");
    XAnimBlend(set, 2, "upper", 3, 1, 0);
    XAnimCreate(set, 3, "wave");
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetGoalWeightRaiseParents(dobj, 3, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_UpdateWeights(dobj, 0.1f);
    XAnim_UpdateTime(dobj, 0.1f, false);
    EXPECT_NEAR(XAnim_TimeOfAnim(dobj->tree, 3), 0.1f, 1e-6);

    // Its parent switched off: the wave is inactive and returns to time 0.
    XAnim_ClearGoalWeight(dobj->tree, 2, 0.0f);
    XAnim_UpdateWeights(dobj, 0.1f);
    EXPECT_EQ(XAnim_TimeOfAnim(dobj->tree, 3), 0.0f);
    XAnim_UpdateTime(dobj, 0.1f, false);
    EXPECT_NE(XAnim_FindNodeOfAnim(dobj->tree, 3), 0);  // goal 1 keeps it

    // After the weight pass: weight 0 with goal 0.5 stays, goal 0 goes.
    XAnim_UpdateWeights(dobj, 0.1f);
    XAnimTreeNode &loop = NodeOf(dobj, 1);
    loop.weight = 0.0f;
    loop.goalWeight = 0.5f;
    XAnim_UpdateTime(dobj, 0.1f, false);
    ASSERT_NE(XAnim_FindNodeOfAnim(dobj->tree, 1), 0);
    loop.goalWeight = 0.0f;
    XAnim_UpdateTime(dobj, 0.1f, false);
    EXPECT_EQ(XAnim_FindNodeOfAnim(dobj->tree, 1), 0);
}

// A rate of 1e9 moves a time by far more than 2^24 cycles in one frame: the
// leaf, the loopsync master and the stepped look-ahead all end, with the
// time left in 0..1 and the whole cycles counted (modulo 2^16).
TEST_F(XAnimUpdateTest, AHugeRateEndsWithTheTimeInsideOneCycle)
{
    PlainClip("slow", true, 30, 30);  // frequency 1
    XAnimSet *set = XAnimCreateAnims("fastsync", 4, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 2, 0);
    XAnimCreate(set, 1, "loop");  // frequency 2
    XAnimBlend(set, 2, "group", 3, 1, XANIM_FLAG_LOOPSYNC);
    XAnimCreate(set, 3, "slow");
    XAnim_SetupNodeSync(set);
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1e9f, notify_, 0, false);
    XAnim_SetGoalWeightRaiseParents(dobj, 3, 1.0f, 0.0f, 1.0f, 0, 0, false);
    XAnim_SetNodeGoalWeight(dobj, 2, 1.0f, 0.0f, 1e9f, 0, 0, false);
    XAnim_UpdateWeights(dobj, 0.0f);
    // 0.25 s: the leaf moves by 5e8 cycles, the master by 2.5e8.
    XAnim_UpdateWeights(dobj, 0.25f);
    XAnim_UpdateTime(dobj, 0.25f, false);
    for (int anim : {1, 2, 3})
    {
        const float t = XAnim_TimeOfAnim(dobj->tree, anim);
        EXPECT_GE(t, 0.0f) << anim;
        EXPECT_LT(t, 1.0f) << anim;
    }
    // 5e8 = 7629 * 65536 + 25856; 2.5e8 = 3814 * 65536 + 45696.
    EXPECT_EQ(NodeOf(dobj, 1).cycles, 25856);
    EXPECT_EQ(NodeOf(dobj, 2).cycles, 45696);
    EXPECT_EQ(NodeOf(dobj, 3).cycles, 45696);

    // The stepped pass looks ahead through the same advance.
    XAnim_UpdateWeights(dobj, 0.25f);
    for (int calls = 0; XAnim_UpdateTime(dobj, 0.25f, true); calls++)
        ASSERT_LT(calls, 20);
    EXPECT_LT(XAnim_TimeOfAnim(dobj->tree, 1), 1.0f);
}

// An advance that is not a number or infinite (a rate of inf or NaN) leaves
// a looping leaf at the start of its cycle, not at a time that is no number.
TEST_F(XAnimUpdateTest, ANonFiniteAdvanceOfALoopingLeafGivesTimeZero)
{
    for (const float rate : {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()})
    {
        Play(1, 0);
        XAnim_ForceAnimTime(dobj_->tree, 1, 0.0f);
        XAnim_SetNodeGoalWeight(dobj_, 1, 1.0f, 0.0f, rate, 0, 0, false);
        XAnim_UpdateWeights(dobj_, 0.1f);
        XAnim_UpdateTime(dobj_, 0.1f, false);
        EXPECT_EQ(XAnim_TimeOfAnim(dobj_->tree, 1), 0.0f) << rate;
        EXPECT_EQ(NodeOf(dobj_, 1).cycles, 0) << rate;
    }
}

// A file's notes out of time order are kept in time order (ties as the file
// gives them), so the stepped notifies and the note list agree and each
// note fires when its time is passed.
TEST_F(XAnimUpdateTest, NotesOutOfTimeOrderFireInTimeOrder)
{
    // Frame count 20: times 0.75, 0.25, 0.5, 0.25.
    XAnimClip *clip = PlainClip("shuffled", false, 21, 20, {{"late", 15}, {"tieA", 5}, {"mid", 10}, {"tieB", 5}});
    ASSERT_EQ(clip->notifyCount, 5);
    const std::vector<std::pair<std::string, float>> expected = {
        {"tieA", 0.25f}, {"tieB", 0.25f}, {"mid", 0.5f}, {"late", 0.75f}, {"end", 1.0f}};
    for (int i = 0; i < clip->notifyCount; i++)
    {
        EXPECT_EQ(Text(clip->notifies[i].name), expected[static_cast<size_t>(i)].first) << i;
        EXPECT_FLOAT_EQ(clip->notifies[i].time, expected[static_cast<size_t>(i)].second) << i;
    }

    XAnimSet *set = XAnimCreateAnims("shuffled", 2, XAnim_HunkAlloc);
    XAnimBlend(set, 0, "root", 1, 1, 0);
    XAnimCreate(set, 1, "shuffled");
    DObj *dobj = Instance(model_, set);
    XAnim_SetNodeGoalWeight(dobj, 1, 1.0f, 0.0f, 1.0f, notify_, 4, false);
    XAnim_UpdateWeights(dobj, 0.0f);
    // 0 -> 0.6 passes the two ties and "mid", not "late".
    XAnim_UpdateWeights(dobj, 0.6f);
    for (int calls = 0; XAnim_UpdateTime(dobj, 0.6f, true); calls++)
        ASSERT_LT(calls, 10);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"tieA", "|", "tieB", "mid"}));
    // The last call covers the whole frame: its list holds the same notes
    // in the same order, at their fractions of the frame.
    const XAnimNoteInfo *list;
    ASSERT_EQ(XAnim_GetNoteList(&list), 3);
    const char *const listed[3] = {"tieA", "tieB", "mid"};
    const float fractions[3] = {0.25f / 0.6f, 0.25f / 0.6f, 0.5f / 0.6f};
    for (int i = 0; i < 3; i++)
    {
        EXPECT_STREQ(list[i].name, listed[i]) << i;
        EXPECT_NEAR(list[i].fraction, fractions[i], 1e-5) << i;
    }
}
}  // namespace
