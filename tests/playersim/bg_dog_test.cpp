// Dog animation states: the "DOG_ANIMS" set, states by name with their
// categories, the toggle of a set state, and what entering and updating the
// states do to a dog's tree weights.
#include "tests/playersim/anim_test_support.h"

#include "tests/support/print_capture.h"

#include <set>

namespace
{
class DogAnimTest : public PlayerAnimTest
{
protected:
    void SetUp() override
    {
        PlayerAnimTest::SetUp();
        XAnim_InitNodePool();
        if (!DObj_NoDuplicatePartsString())
            DObj_InitNoDuplicatePartsString();
        // A set that already exists would be kept by Dog_CreateAnims, so it is dropped here and
        // the next CreateDog builds from the clips installed below.
        Dog_ClearAnimTree();
        std::vector<TestLeaf> clips;
        std::set<std::string> names;
        for (const char *name : kLeafNames)
            if (names.insert(name).second)
            {
                // The run knob's children sync as loops, the run start's as a non-loop.
                const std::string text = name;
                // rfind with position 0 is a prefix test: "german_shepherd_run_lean_L" matches at
                // 0 and loops, while "german_shepherd_run_start" matches neither condition and
                // stays a non-loop.
                const bool loops = text == "german_shepherd_run" || text.rfind("german_shepherd_run_lean", 0) == 0;
                clips.push_back({name, 30, loops, 0.0f});
            }
        Install("events\n", clips);
        bgs->notifyName = static_cast<uint16_t>(Scr_InternString("done", 0, 0));
        // The lambda captures nothing, so it reaches the dog through the static current() and not
        // through the fixture. Entity numbers other than kDog get null.
        bgs->getDObj = [](int entity, int) -> DObj * { return entity == kDog ? current() : nullptr; };
    }

    void TearDown() override
    {
        // The instance's tree was built on the dog set, so it goes before the set is cleared, and
        // both go before the base fixture is torn down.
        instance_.Release();
        Dog_ClearAnimTree();
        PlayerAnimTest::TearDown();
    }

    void CreateDog()
    {
        Dog_CreateAnims(XAnim_HunkAlloc);
        // A fatal assertion in a helper returns from the helper alone. It keeps Build from getting
        // a null set, but the calling test carries on.
        ASSERT_NE(Dog_GetAnimTree(), nullptr);
        instance_.Build(Dog_GetAnimTree(), kDog);
        current() = &instance_.dobj;
        // Starting from blank records clears the toggle bit and the last state, so the first Enter
        // after CreateDog stores its state with the toggle set, as in 18 |
        // DOG_ANIMSTATE_TOGGLEBIT.
        info_ = DogAnimInfo{};
        info_.tree = instance_.tree;
        es_ = EntityNetState{};
        es_.number = kDog;
    }

    void Enter(int state)
    {
        // Setting flips the toggle bit in es_, and running compares that with info_. The order
        // matters: a run without a new set counts as an update, not an entry.
        Dog_SetAnimState(&es_, state);
        Dog_RunAnimState(-1, &es_, &info_);
    }

    static DObj *&current()
    {
        // One pointer shared by the tests of the process, returned by reference so that CreateDog
        // can aim it at its own instance.
        static DObj *dobj;
        return dobj;
    }

    static constexpr int kDog = 40;
    // Both spellings, "shepherd" and "shepard", belong to the names. The tests compare entry names
    // exactly, so neither may be unified with the other.
    static constexpr const char *kLeafNames[] = {"german_shepherd_idle",
                                                 "german_shepherd_walk",
                                                 "german_shepherd_run_stop",
                                                 "german_shepherd_run_pain",
                                                 "german_shepherd_run_attack",
                                                 "german_shepard_run_turn_90_left",
                                                 "german_shepard_run_turn_90_right",
                                                 "german_shepard_turn_90_left",
                                                 "german_shepard_turn_90_right",
                                                 "german_shepard_run_turn_180_left",
                                                 "german_shepard_run_turn_180_right",
                                                 "german_shepherd_run_start_180_L",
                                                 "german_shepherd_run_start_180_R",
                                                 "german_shepard_run_pain_hit_front",
                                                 "german_shepard_pain_hit_front",
                                                 "german_shepard_pain_hit_back",
                                                 "german_shepard_pain_hit_left",
                                                 "german_shepard_pain_hit_right",
                                                 "german_shepherd_death_front",
                                                 "german_shepard_death_hit_back",
                                                 "german_shepard_death_hit_left",
                                                 "german_shepard_death_hit_right",
                                                 "german_shepherd_run_flashbang",
                                                 "german_shepherd_player_neck_snap",
                                                 "german_shepherd_player_neck_miss",
                                                 "german_shepherd_attack_player_miss",
                                                 "german_shepherd_attack_player_miss_turnL",
                                                 "german_shepherd_attack_player_miss_turnR",
                                                 "german_shepard_run_attack_low",
                                                 "german_shepherd_traverse_up_40",
                                                 "german_shepherd_traverse_up_80",
                                                 "german_shepherd_traverse_down_40",
                                                 "german_shepherd_traverse_down_80",
                                                 "german_shepherd_run_jump_40",
                                                 "german_shepherd_run_jump_window_40",
                                                 "german_shepherd_run_start",
                                                 "german_shepherd_run",
                                                 "german_shepherd_run_lean_L",
                                                 "german_shepherd_run_lean_R",
                                                 "german_shepherd_attackidle",
                                                 "german_shepherd_attackidle_bark",
                                                 "german_shepherd_attackidle_growl",
                                                 "german_shepherd_attack_player",
                                                 "german_shepherd_attack_player_late",
                                                 "german_shepherd_look_down",
                                                 "german_shepherd_attack_look_down",
                                                 "german_shepherd_look_up",
                                                 "german_shepherd_attack_look_up",
                                                 "german_shepherd_look_right",
                                                 "german_shepherd_attack_look_right",
                                                 "german_shepherd_look_left",
                                                 "german_shepherd_attack_look_left"};

    OneBoneInstance instance_;
    DogAnimInfo info_{};
    EntityNetState es_{};
};

TEST_F(DogAnimTest, TheSetFollowsItsTable)
{
    // Capturing has to begin before CreateDog, because the line looked for is printed while the
    // set is being built.
    PrintCapture capture;
    CreateDog();
    EXPECT_NE(capture.Text().find("Dog_CreateAnims\n"), std::string::npos);
    const XAnimSet *set = Dog_GetAnimTree();
    // Fatal because the checks below index entries directly, up to 65, the last one of 66.
    ASSERT_EQ(set->count, 66u);
    EXPECT_EQ(XAnim_ChildCount(set, 0), 48);
    EXPECT_EQ(XAnim_NthChildIndex(set, 0, 0), 1);
    // Entry 41 is the run knob. Its three children start at 50 and are the straight run, the left
    // lean and the right lean that RunLeanWeights reads as 50, 51 and 52.
    EXPECT_EQ(XAnim_ChildCount(set, 41), 3);
    EXPECT_EQ(XAnim_NthChildIndex(set, 41, 0), 50);
    EXPECT_EQ(set->entries[40].blend.flags & XANIM_FLAG_NONLOOPSYNC, XANIM_FLAG_NONLOOPSYNC);
    EXPECT_EQ(set->entries[41].blend.flags & XANIM_FLAG_LOOPSYNC, XANIM_FLAG_LOOPSYNC);
    for (int look = 45; look <= 48; look++)
        EXPECT_EQ(set->entries[look].blend.flags & XANIM_FLAG_ADDITIVE, XANIM_FLAG_ADDITIVE) << look;
    // Four entries share one clip, so a clip name cannot tell them apart. That is why the state
    // tests check entry indices.
    for (int pain = 14; pain <= 17; pain++)
        EXPECT_STREQ(XAnim_EntryName(set, pain), "german_shepard_run_pain_hit_front");
    EXPECT_STREQ(XAnim_EntryName(set, 39), "german_shepherd_walk");
    EXPECT_STREQ(XAnim_EntryName(set, 65), "german_shepherd_attack_look_left");
    // Built once.
    Dog_CreateAnims(XAnim_HunkAlloc);
    EXPECT_EQ(Dog_GetAnimTree(), set);
}

TEST_F(DogAnimTest, StatesByNameAndCategory)
{
    EXPECT_EQ(Dog_AnimStateForString(Scr_InternString("combat_attack_run", 0, 0)), 35);
    EXPECT_EQ(Dog_AnimStateForString(Scr_InternString("traverse_through_hole_42", 0, 0)), 51);
    // An unknown name gives 0, which is also a real state with the category "init", so the result
    // alone does not reveal a failed lookup.
    EXPECT_EQ(Dog_AnimStateForString(Scr_InternString("sit_and_beg", 0, 0)), 0);
    // The name lookup has to ignore the toggle bit, since a state read back from the entity may
    // carry it.
    EXPECT_STREQ(Dog_AnimStateName(27 | DOG_ANIMSTATE_TOGGLEBIT), "death_front");
    EXPECT_STREQ(Dog_AnimStateCategoryName(27), "death");
    EXPECT_STREQ(Dog_AnimStateCategoryName(0), "init");
    EXPECT_STREQ(Dog_AnimStateCategoryName(16), "stop");
    EXPECT_STREQ(Dog_AnimStateCategoryName(31), "flashed");
    EXPECT_STREQ(Dog_AnimStateCategoryName(46), "traverse");
    EXPECT_STREQ(Scr_StringText(Dog_AnimStateString(4), 0), "move_walk");
    EXPECT_STREQ(Scr_StringText(Dog_AnimStateCategoryString(44), 0), "combat");

    EntityNetState es{};
    Dog_SetAnimState(&es, 5);
    EXPECT_EQ(es.un2.animState.state, 5 | DOG_ANIMSTATE_TOGGLEBIT);
    Dog_SetAnimState(&es, 5);
    EXPECT_EQ(es.un2.animState.state, 5);
}

TEST_F(DogAnimTest, EnteringAStateTwiceRunsItAgain)
{
    CreateDog();
    Enter(18);  // pain_main: plays the run pain
    EXPECT_EQ(instance_.Goal(4), 1.0f);
    EXPECT_EQ(info_.started, 1);
    EXPECT_EQ(info_.lastState, 18 | DOG_ANIMSTATE_TOGGLEBIT);
    // Fading by hand drops the goal to 0, so a later 1 can come only from entering the state
    // again.
    XAnim_FadeOutAnim(instance_.tree, 4, 0.0f);
    EXPECT_EQ(instance_.Goal(4), 0.0f);
    // Running again without a change updates (pain has no update).
    Dog_RunAnimState(-1, &es_, &info_);
    EXPECT_EQ(instance_.Goal(4), 0.0f);
    // The same state set again: its toggle changes, so it is entered again.
    Enter(18);
    // es_ now holds plain 18 while info_ still held 18 with the toggle, and that difference
    // triggers the entry.
    EXPECT_EQ(instance_.Goal(4), 1.0f);
    EXPECT_EQ(info_.lastState, 18);

    // Idle has no enter handler: it is never recorded.
    Enter(0);
    EXPECT_EQ(info_.lastState, 18);
}

TEST_F(DogAnimTest, ATreeWithoutRootEntersItsStateAgain)
{
    CreateDog();
    Enter(31);  // flashed
    EXPECT_EQ(instance_.Goal(26), 1.0f);
    XAnim_ResetTree(instance_.tree);
    // Confirms that the reset really removed the root; otherwise the run below would prove nothing
    // about restoring it.
    ASSERT_FALSE(XAnim_TreeHasRoot(instance_.tree));
    // No new state was set, so es_ and info_ still agree and the missing root is what forces the
    // entry.
    Dog_RunAnimState(-1, &es_, &info_);
    EXPECT_TRUE(XAnim_TreeHasRoot(instance_.tree));
    EXPECT_EQ(instance_.Goal(26), 1.0f);
}

TEST_F(DogAnimTest, RunningFromAWalkKeepsItsFades)
{
    // From the run stop (3), the run fades the stop out first.
    CreateDog();
    Enter(3);
    ASSERT_EQ(instance_.Goal(3), 1.0f);
    Enter(1);
    EXPECT_EQ(instance_.Goal(3), 0.0f);
    EXPECT_EQ(instance_.Goal(60), 1.0f);  // the looks are reset
    EXPECT_EQ(instance_.Goal(41), 1.0f);

    // From the walk (4), none of that runs: the looks are not reset (the
    // run knob still fades its siblings).
    CreateDog();
    // Passing through the stop raises entry 3 first, so its 0 after the walk shows that the walk
    // faded it, before the run is entered.
    Enter(3);
    Enter(4);
    ASSERT_EQ(instance_.Goal(3), 0.0f);
    Enter(1);
    EXPECT_EQ(instance_.Goal(60), 0.0f);
    EXPECT_EQ(instance_.Goal(41), 1.0f);
    EXPECT_EQ(instance_.Goal(2), 0.0f);  // the walk fades as the run leans
}

TEST_F(DogAnimTest, RunLeanWeights)
{
    struct Case
    {
        float lean;
        // The three weights add up to 1 in every row, and the sign of the lean picks the side. The
        // rows fit a lean weight of the distance to the nearest whole number divided by 0.05,
        // capped at 1: for 0.975 that is 0.025 / 0.05 = 0.5, and for 1.0 it is 0.
        float run, left, right;
    } cases[] = {
        {0.0f, 1.0f, 0.0f, 0.0f},   {0.5f, 0.0f, 0.0f, 1.0f},    {1.0f, 1.0f, 0.0f, 0.0f},
        {0.975f, 0.5f, 0.0f, 0.5f}, {-0.975f, 0.5f, 0.5f, 0.0f}, {-0.2f, 0.0f, 1.0f, 0.0f},
    };
    CreateDog();
    // Entered once, outside the loop. The state then stays the same, so the runs in the loop take
    // the update path.
    Enter(1);
    for (const Case &c : cases)
    {
        es_.un2.animState.fLeanAmount = c.lean;
        es_.un2.animState.fAimUpDown = -0.25f;
        // The sign chooses one entry of a look pair and the size becomes its weight: -0.25 up/down
        // puts 0.25 on 45 and 0 on 46, and 0.5 left/right puts 0.5 on 48 and 0 on 47.
        es_.un2.animState.fAimLeftRight = 0.5f;
        Dog_RunAnimState(-1, &es_, &info_);  // the run's update
        EXPECT_NEAR(instance_.Goal(50), c.run, 1e-5) << c.lean;
        EXPECT_NEAR(instance_.Goal(51), c.left, 1e-5) << c.lean;
        EXPECT_NEAR(instance_.Goal(52), c.right, 1e-5) << c.lean;
        EXPECT_EQ(instance_.Goal(46), 0.0f);
        EXPECT_EQ(instance_.Goal(45), 0.25f);
        EXPECT_EQ(instance_.Goal(48), 0.5f);
        EXPECT_EQ(instance_.Goal(47), 0.0f);
    }
}

TEST_F(DogAnimTest, StatesPlayTheirAnimations)
{
    struct Case
    {
        int state;
        int anim;
    } cases[] = {
        {5, 8},   {6, 9},   {7, 6},   {8, 7},   {9, 12},  {10, 13}, {11, 10}, {12, 11}, {14, 1},  {15, 53}, {16, 54},
        {17, 55}, {19, 18}, {22, 21}, {23, 14}, {26, 17}, {28, 23}, {32, 53}, {34, 55}, {35, 5},  {36, 56}, {38, 56},
        {39, 32}, {40, 29}, {41, 30}, {42, 31}, {43, 27}, {44, 28}, {45, 33}, {50, 38}, {51, 50}, {2, 49},
    };
    for (const Case &c : cases)
    {
        // A new tree per case keeps weights raised by the previous state from satisfying this
        // one's check.
        CreateDog();
        Enter(c.state);
        EXPECT_EQ(instance_.Goal(c.anim), 1.0f) << Dog_AnimStateName(c.state);
    }
    CreateDog();
    // The table covers entry 56 for this state; here the other two entries it raises are checked,
    // 43 in full and 44 at a small but nonzero weight.
    Enter(36);
    EXPECT_EQ(instance_.Goal(43), 1.0f);
    EXPECT_NEAR(instance_.Goal(44), 0.01f, 1e-6);
}

TEST_F(DogAnimTest, DeathFinishHoldsTheLastFrame)
{
    CreateDog();
    Enter(28);  // death_back
    EXPECT_EQ(instance_.Goal(23), 1.0f);
    // Entering the death starts entry 23 with full weight; finishing moves its time to 1.0, the
    // end of the clip, without any frames being run in between.
    Dog_FinishDeathAnim(-1, &es_, &info_);
    EXPECT_EQ(XAnim_TimeOfAnim(instance_.tree, 23), 1.0f);
}
}  // namespace
