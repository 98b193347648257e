// Dog animation states: the shared animation set "DOG_ANIMS", the 52 states
// with their categories, and the per-frame driver that plays a dog's state
// on its tree through the enter and update handlers of each state.
#include "playersim/bg_local.h"

#include "script/script.h"
#include "universal/com_print.h"
#include "universal/con_channels.h"

#include <algorithm>
#include <cstring>

namespace
{
const DvarRecord *dog_debug;
// Stays null until Dog_CreateAnims has built the whole set. A non-null value makes later calls of
// that function return at once, and Dog_FinishDeathAnim does nothing without it.
XAnimSet *dogAnims;

// The values index dogCategoryNames and dogCategoryStrings, so a new category needs a name at the
// same position and a larger string table.
enum DogCategory
{
    DOG_CAT_INIT,
    DOG_CAT_STOP,
    DOG_CAT_MOVE,
    DOG_CAT_COMBAT,
    DOG_CAT_PAIN,
    DOG_CAT_DEATH,
    DOG_CAT_FLASHED,
    DOG_CAT_TRAVERSE,
};
const char *const dogCategoryNames[] = {"init", "stop", "move", "combat", "pain", "death", "flashed", "traverse"};

struct DogStateRow
{
    const char *name;
    DogCategory category;
};

// The row number is the state number, and the handlers below use it as a bare literal: 1 is
// move_run, 14 stop_idle, 27 death_front, 45 traverse_jump_up_40. Inserting or moving a row shifts
// those numbers and breaks HandlersOf, SinglePlayAnim, ClearTraverse and Dog_FinishDeathAnim.
const DogStateRow dogStates[DOG_ANIMSTATE_COUNT] = {
    {"idle", DOG_CAT_INIT},
    {"move_run", DOG_CAT_MOVE},
    {"move_start", DOG_CAT_MOVE},
    {"move_stop", DOG_CAT_MOVE},
    {"move_walk", DOG_CAT_MOVE},
    {"move_turn_left", DOG_CAT_MOVE},
    {"move_turn_right", DOG_CAT_MOVE},
    {"move_run_turn_left", DOG_CAT_MOVE},
    {"move_run_turn_right", DOG_CAT_MOVE},
    {"move_turn_around_left", DOG_CAT_MOVE},
    {"move_turn_around_right", DOG_CAT_MOVE},
    {"move_run_turn_around_left", DOG_CAT_MOVE},
    {"move_run_turn_around_right", DOG_CAT_MOVE},
    {"move_attack", DOG_CAT_MOVE},
    {"stop_idle", DOG_CAT_STOP},
    {"stop_attackidle", DOG_CAT_STOP},
    {"stop_attackidle_bark", DOG_CAT_STOP},
    {"stop_attackidle_growl", DOG_CAT_STOP},
    {"pain_main", DOG_CAT_PAIN},
    {"pain_front", DOG_CAT_PAIN},
    {"pain_back", DOG_CAT_PAIN},
    {"pain_left", DOG_CAT_PAIN},
    {"pain_right", DOG_CAT_PAIN},
    {"pain_run_front", DOG_CAT_PAIN},
    {"pain_run_back", DOG_CAT_PAIN},
    {"pain_run_left", DOG_CAT_PAIN},
    {"pain_run_right", DOG_CAT_PAIN},
    {"death_front", DOG_CAT_DEATH},
    {"death_back", DOG_CAT_DEATH},
    {"death_left", DOG_CAT_DEATH},
    {"death_right", DOG_CAT_DEATH},
    {"flashed", DOG_CAT_FLASHED},
    {"combat_attackidle", DOG_CAT_COMBAT},
    {"combat_attackidle_bark", DOG_CAT_COMBAT},
    {"combat_attackidle_growl", DOG_CAT_COMBAT},
    {"combat_attack_run", DOG_CAT_COMBAT},
    {"combat_attack_player", DOG_CAT_COMBAT},
    {"combat_attack_player_early", DOG_CAT_COMBAT},
    {"combat_attack_player_lunge", DOG_CAT_COMBAT},
    {"combat_attack_player_close_range", DOG_CAT_COMBAT},
    {"combat_attack_miss", DOG_CAT_COMBAT},
    {"combat_attack_miss_left", DOG_CAT_COMBAT},
    {"combat_attack_miss_right", DOG_CAT_COMBAT},
    {"combat_player_neck_snap", DOG_CAT_COMBAT},
    {"combat_player_neck_miss", DOG_CAT_COMBAT},
    {"traverse_jump_up_40", DOG_CAT_TRAVERSE},
    {"traverse_jump_up_80", DOG_CAT_TRAVERSE},
    {"traverse_jump_down_40", DOG_CAT_TRAVERSE},
    {"traverse_jump_down_80", DOG_CAT_TRAVERSE},
    {"traverse_wallhop", DOG_CAT_TRAVERSE},
    {"traverse_window", DOG_CAT_TRAVERSE},
    {"traverse_through_hole_42", DOG_CAT_TRAVERSE},
};

// The leaves of "DOG_ANIMS": entries 1 to 39 and 49 to 65.
const char *const dogLeafNames[DOG_ANIM_COUNT] = {
    nullptr,
    "german_shepherd_idle",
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
    "german_shepard_run_pain_hit_front",
    "german_shepard_run_pain_hit_front",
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
    "german_shepherd_walk",
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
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
    "german_shepherd_attack_look_left",
};

// One inner node of the animation tree. Its children are the childCount consecutive entries from
// firstChild on, which may be leaves or other blends.
struct DogBlendRow
{
    int index;
    const char *name;
    int firstChild;
    int childCount;
    int flags;
};
// The root takes entries 1 to 48 as children: leaves 1 to 39 and the nine blends 40 to 48. Those
// blends share out leaves 49 to 65 without gap or overlap, for example 41 owns 50, 51 and 52. The
// indexes here are the ones that are null in dogLeafNames, so each entry is created once, as
// either a blend or a leaf.
const DogBlendRow dogBlends[] = {
    {0, "root", 1, 48, 0},
    {40, "german_shepherd_run_start_knob", 49, 1, XANIM_FLAG_NONLOOPSYNC},
    {41, "german_shepherd_run_knob", 50, 3, XANIM_FLAG_LOOPSYNC},
    {42, "german_shepherd_attackidle_knob", 53, 3, 0},
    {43, "attack_player", 56, 1, 0},
    {44, "attack_player_late", 57, 1, 0},
    {45, "german_shepherd_look_2", 58, 2, XANIM_FLAG_ADDITIVE},
    {46, "german_shepherd_look_8", 60, 2, XANIM_FLAG_ADDITIVE},
    {47, "german_shepherd_look_4", 62, 2, XANIM_FLAG_ADDITIVE},
    {48, "german_shepherd_look_6", 64, 2, XANIM_FLAG_ADDITIVE},
};

// Caches of interned string ids, one slot per state and one per category. Zero means not interned
// yet, which is how static storage starts.
uint32_t dogStateStrings[DOG_ANIMSTATE_COUNT];
uint32_t dogCategoryStrings[8];

// Interns the text on the first request and keeps the id in the slot, so later requests for the
// same state or category skip the string table.
uint32_t ConstString(uint32_t *slot, const char *text)
{
    if (!*slot)
        *slot = Scr_InternString(text, 0, 0);
    return *slot;
}

// --- The playing steps of the handlers ------------------------------------------------------

// The handlers' view of one dog: its skeletal object and tree.
struct DogPose
{
    DObj *dobj;
    XAnimTree *tree;
};

// Fills the pose and returns true only if both the skeletal object and its tree exist. Callers
// must test the result before running a handler. A true result also proves that bgs is set, which
// is why Play and Knob read bgs->notifyName without a check of their own.
bool PoseOf(int localClient, const EntityNetState *es, DogPose *pose)
{
    pose->dobj = bgs && bgs->getDObj ? bgs->getDObj(es->number, localClient) : nullptr;
    pose->tree = pose->dobj ? DObj_TreeOf(pose->dobj) : nullptr;
    return pose->dobj && pose->tree;
}

void Fade(const DogPose &p, int anim, float seconds) { XAnim_FadeOutAnim(p.tree, anim, seconds); }

// Bits that switch off parts of the default behaviour: without them an animation is started with
// the notify name and with the restart argument set.
enum PlayFlags
{
    PLAY_DEFAULT = 0,
    PLAY_NO_NOTIFY = 1,
    PLAY_NO_RESTART = 2,
};

// Brings one animation to full weight over 0.2 seconds at normal rate, raising its parents with
// it. Siblings are not faded here, so a handler has to fade whatever should disappear.
void Play(const DogPose &p, int anim, int flags = PLAY_DEFAULT)
{
    const bool notify = !(flags & PLAY_NO_NOTIFY);
    XAnim_SetGoalWeightRaiseParents(p.dobj, anim, 1.0f, 0.2f, 1.0f, notify ? bgs->notifyName : 0, notify ? 2 : 0,
                                    !(flags & PLAY_NO_RESTART));
}

// Takes the same arguments as Play but uses the call that also fades the siblings, for nodes that
// should be the only one playing under their parent.
void Knob(const DogPose &p, int anim, int flags = PLAY_DEFAULT)
{
    const bool notify = !(flags & PLAY_NO_NOTIFY);
    XAnim_SetGoalWeightFadeSiblingsRaiseParents(p.dobj, anim, 1.0f, 0.2f, 1.0f, notify ? bgs->notifyName : 0,
                                                notify ? 2 : 0, !(flags & PLAY_NO_RESTART));
}

// Sets the weight of this node alone, with no notify and no restart. It suits blend weights that
// change every frame while the animation runs on.
void NodeWeight(const DogPose &p, int anim, float goal, float seconds)
{
    XAnim_SetNodeGoalWeight(p.dobj, anim, goal, seconds, 1.0f, 0, 0, false);
}

void ClearTurns(const DogPose &p)
{
    for (int anim : {8, 9, 6, 7, 12, 13, 10, 11})
        Fade(p, anim, 0.0f);
}

// The range covers the seven traverse states, 45 to 51. Leaves 33 to 38 belong to the first six;
// state 51 plays the run instead, so the fades have nothing of its own to remove.
void ClearTraverse(const DogPose &p, int previous)
{
    if (previous >= 45 && previous <= 51)
        for (int anim = 33; anim <= 38; anim++)
            Fade(p, anim, 0.3f);
}

void FadeLooks(const DogPose &p)
{
    for (int anim : {45, 46, 48, 47})
        Fade(p, anim, 0.0f);
}

// Drops the four look blends to zero at once, then gives full weight to the plain look leaf in
// each. The blends stay at zero until Looks weights them from the aim values, so the leaf weights
// alone show nothing.
void LookReset(const DogPose &p)
{
    FadeLooks(p);
    for (int anim : {60, 58, 64, 62})
        NodeWeight(p, anim, 1.0f, 0.0f);
}

// Works as LookReset does, but picks the attack variant in each blend: 61 instead of 60, 59
// instead of 58, and so on.
void AttackLookReset(const DogPose &p)
{
    FadeLooks(p);
    for (int anim : {61, 59, 65, 63})
        NodeWeight(p, anim, 1.0f, 0.0f);
}

// Common start of the stop states. It fades the root, the idle leaf and the attack idle blend, so
// the caller must call Play afterwards; played earlier, its animation would be faded out again.
void StopPose(const DogPose &p)
{
    for (int anim : {0, 1, 42})
        Fade(p, anim, 0.2f);
    AttackLookReset(p);
}

// Splits each signed aim value over two opposite additive blends, so at most one of a pair has
// weight. With fAimUpDown at -0.4, blend 46 gets 0 and blend 45 gets 0.4. The short 0.05 second
// fade lets the head follow the aim closely when this runs every frame.
void Looks(const DogPose &p, const EntityNetState *es)
{
    const float up = es->un2.animState.fAimUpDown;
    const float right = es->un2.animState.fAimLeftRight;
    NodeWeight(p, 46, std::max(up, 0.0f), 0.05f);
    NodeWeight(p, 45, std::max(-up, 0.0f), 0.05f);
    NodeWeight(p, 48, std::max(right, 0.0f), 0.05f);
    NodeWeight(p, 47, std::max(-right, 0.0f), 0.05f);
}

// One side's weight against the run's for a lean of that side (0 to 1).
void LeanSplit(float lean, float *side, float *run)
{
    if (lean < 0.95f)
    {
        *side = 1.0f;
        return;
    }
    const float t = (1.0f - lean) * 20.0f;
    if (t > 1.0f)
    {
        *side = 1.0f;
        *run = 0.0f;
    }
    else if (t < 0.0f)
    {
        *side = 0.0f;
        *run = 1.0f;
    }
    else
    {
        *side = t;
        *run = 1.0f - t;
    }
}

// Shared by the enter and update handlers of move_run, so it must bear being called every frame:
// no call in it asks for a restart.
void RunLean(const DogPose &p, const EntityNetState *es)
{
    const float lean = es->un2.animState.fLeanAmount;
    // All three weights start at zero because LeanSplit does not write the run weight on each of
    // its paths, and the side that is not leaned to is not passed to it at all.
    float run = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    if (lean > 0.0f)
        LeanSplit(lean, &right, &run);
    else if (lean < 0.0f)
        LeanSplit(-lean, &left, &run);
    else
        run = 1.0f;
    Fade(p, 2, 0.3f);
    // The order matches the children of blend 41: 50 is the run, 51 the left lean, 52 the right
    // lean.
    const float weights[3] = {run, left, right};
    for (int i = 0; i < 3; i++)
        XAnim_SetGoalWeightRaiseParents(p.dobj, 50 + i, weights[i], 0.2f, 1.0f, 0, 0, false);
    Knob(p, 41, PLAY_NO_RESTART);
    Looks(p, es);
}

// --- The handlers -------------------------------------------------------------------------------

using EnterFn = void (*)(const DogPose &p, const EntityNetState *es, int state, int previous);
using UpdateFn = void (*)(const DogPose &p, const EntityNetState *es, int state);

void EnterMoveRun(const DogPose &p, const EntityNetState *es, int, int previous)
{
    // Coming from move_walk (4) the cleanup is skipped, as the walk handlers did the same fades on
    // their way in and RunLean fades the walk itself. EnterMoveWalk makes the same exception for
    // move_run (1).
    if (previous != 4)
    {
        Fade(p, 49, 0.0f);
        Fade(p, 3, 0.0f);
        Fade(p, 10, 0.2f);
        Fade(p, 11, 0.2f);
        ClearTraverse(p, previous);
        LookReset(p);
    }
    RunLean(p, es);
}

void UpdateMoveRun(const DogPose &p, const EntityNetState *es, int) { RunLean(p, es); }

void EnterMoveStart(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 0, 0.2f);
    Fade(p, 3, 0.0f);
    // The leaf starts without a notify and its parent, blend 40, carries it instead, so the two
    // calls don't both register one.
    Play(p, 49, PLAY_NO_NOTIFY);
    Knob(p, 40);
}

void EnterMoveStop(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 49, 0.0f);
    Fade(p, 41, 0.2f);
    Play(p, 3);
}

void EnterMoveWalk(const DogPose &p, const EntityNetState *, int, int previous)
{
    if (previous != 1)
    {
        Fade(p, 49, 0.0f);
        Fade(p, 3, 0.0f);
        Fade(p, 10, 0.2f);
        Fade(p, 11, 0.2f);
        ClearTraverse(p, previous);
    }
    Play(p, 2);
}

void UpdateMoveWalk(const DogPose &p, const EntityNetState *, int)
{
    // The run blend is faded here and not in EnterMoveWalk. Since the driver runs no update in the
    // call that enters a state, the fade begins with the call after.
    Fade(p, 41, 0.3f);
    Play(p, 2);
}

void EnterTurn(const DogPose &p, const EntityNetState *, int state, int)
{
    // Leaves in the order of states 5 to 12. State 9, move_turn_around_left, reads turns[4] and
    // plays leaf 12. Only states in that range may come here, or the index leaves the table.
    static const int turns[] = {8, 9, 6, 7, 12, 13, 10, 11};
    Fade(p, 0, 0.2f);
    Fade(p, 3, 0.2f);
    // Must come before Play: the chosen leaf is one of the eight that are cleared at once, so a
    // turn that follows another turn starts from nothing.
    ClearTurns(p);
    Play(p, turns[state - 5]);
}

void EnterStopIdle(const DogPose &p, const EntityNetState *, int, int)
{
    StopPose(p);
    Fade(p, 42, 0.2f);
    Play(p, 1);
}

void EnterStopAttackIdle(const DogPose &p, const EntityNetState *, int state, int)
{
    StopPose(p);
    Fade(p, 1, 0.2f);
    Fade(p, 42, 0.1f);
    // States 15, 16 and 17 map to leaves 53, 54 and 55, so the barking state 16 plays 54. Play
    // also raises their parent, blend 42, which was just faded.
    Play(p, 53 + state - 15);
}

void UpdateLooks(const DogPose &p, const EntityNetState *es, int) { Looks(p, es); }

// The states that fade the base pose and play one animation.
int SinglePlayAnim(int state)
{
    switch (state)
    {
    case 18:
        return 4;
    case 19:
    case 20:
    case 21:
    case 22:
        // States and leaves run in the same order within each group, so an offset is enough:
        // pain_back is state 20 and gives 18 + 20 - 19 = 19.
        return 18 + state - 19;
    case 23:
    case 24:
    case 25:
    case 26:
        // Leaves 14 to 17 all carry the same animation name, so the four running pains look alike
        // though each has its own entry in the tree.
        return 14 + state - 23;
    case 27:
    case 28:
    case 29:
    case 30:
        return 22 + state - 27;
    case 31:
        return 26;
    case 32:
    case 33:
    case 34:
        return 53 + state - 32;
    case 35:
        return 5;
    case 45:
    case 46:
    case 47:
    case 48:
    case 49:
    case 50:
        // Stops at state 50, leaf 38. State 51 would give leaf 39, a walk, and has a handler of
        // its own.
        return 33 + state - 45;
    default:
        return -1;
    }
}

void EnterSinglePlay(const DogPose &p, const EntityNetState *, int state, int)
{
    Fade(p, 0, 0.2f);
    Play(p, SinglePlayAnim(state));
}

void EnterAttackPlayer(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 0, 0.2f);
    Play(p, 56);
    Play(p, 57);
    // The two attack leaves sit under separate blends, 43 and 44, and play together. The blend
    // weights are set after both Play calls because those raise the parents as well. The later
    // attack stays in the tree at 0.01 and hardly shows.
    NodeWeight(p, 43, 1.0f, 0.0f);
    NodeWeight(p, 44, 0.01f, 0.0f);
}

void EnterAttackPlayerEarly(const DogPose &p, const EntityNetState *, int, int)
{
    // Continues an attack already under way: the root is not faded, nothing restarts, and only the
    // leaves are given weight, so blends 43 and 44 keep the balance they had.
    for (int anim : {56, 57})
        XAnim_SetNodeGoalWeight(p.dobj, anim, 1.0f, 0.2f, 1.0f, bgs->notifyName, 2, false);
}

void EnterAttackPlayerLunge(const DogPose &p, const EntityNetState *, int, int) { Play(p, 56, PLAY_NO_RESTART); }

void EnterCloseRange(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 0, 0.1f);
    Play(p, 32);
}

void EnterAttackMiss(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 0, 0.1f);
    Play(p, 29);
    LookReset(p);
}

void EnterAttackMissSide(const DogPose &p, const EntityNetState *, int state, int)
{
    Fade(p, 0, 0.1f);
    Play(p, state == 41 ? 30 : 31);
}

void EnterNeck(const DogPose &p, const EntityNetState *, int state, int) { Knob(p, state == 43 ? 27 : 28); }

void EnterThroughHole(const DogPose &p, const EntityNetState *, int, int)
{
    Fade(p, 0, 0.2f);
    // The run leaf is raised without a notify and the run blend then carries it, with no restart,
    // so a dog already running keeps its stride through the hole.
    XAnim_SetGoalWeightRaiseParents(p.dobj, 50, 1.0f, 0.2f, 1.0f, 0, 0, false);
    Knob(p, 41, PLAY_NO_RESTART);
}

struct DogHandlers
{
    EnterFn enter;
    UpdateFn update;
};

// Chooses the handlers by state number without the toggle bit. Either pointer may be null: a null
// update means nothing is done per frame, and a null enter means the driver doesn't record the
// state as entered.
DogHandlers HandlersOf(int state)
{
    switch (state)
    {
    case 1:
        return {EnterMoveRun, UpdateMoveRun};
    case 2:
        return {EnterMoveStart, nullptr};
    case 3:
        return {EnterMoveStop, nullptr};
    case 4:
        return {EnterMoveWalk, UpdateMoveWalk};
    case 14:
        return {EnterStopIdle, UpdateLooks};
    case 15:
    case 16:
    case 17:
        return {EnterStopAttackIdle, UpdateLooks};
    case 36:
        return {EnterAttackPlayer, nullptr};
    case 37:
        return {EnterAttackPlayerEarly, nullptr};
    case 38:
        return {EnterAttackPlayerLunge, nullptr};
    case 39:
        return {EnterCloseRange, nullptr};
    case 40:
        return {EnterAttackMiss, UpdateLooks};
    case 41:
    case 42:
        return {EnterAttackMissSide, nullptr};
    case 43:
    case 44:
        return {EnterNeck, nullptr};
    case 51:
        return {EnterThroughHole, nullptr};
    default:
        break;
    }
    if (state >= 5 && state <= 12)
        return {EnterTurn, nullptr};
    if (SinglePlayAnim(state) >= 0)
        return {EnterSinglePlay, nullptr};
    return {nullptr, nullptr};  // idle, move_attack
}

// The toggle bit is no part of the state number and must be stripped before any table lookup or
// comparison with a literal.
int StateIndex(int state) { return state & ~DOG_ANIMSTATE_TOGGLEBIT; }
bool ValidState(int index) { return index >= 0 && index < DOG_ANIMSTATE_COUNT; }
}  // namespace

void Dog_RegisterDvars() { dog_debug = Dvar_DeclareBool("dog_debug", true, 0x180, "MP dog debugging"); }

void Dog_CreateAnims(XAllocFn alloc)
{
    // Building is skipped while a set exists, so repeated calls are harmless until
    // Dog_ClearAnimTree forgets the set.
    if (dogAnims)
        return;
    if (Dvar_GetBool(dog_debug))
        Com_PrintToChannel(CON_CHANNEL_PLAYERWEAP, "Dog_CreateAnims\n");
    XAnimSet *set = XAnimCreateAnims("DOG_ANIMS", DOG_ANIM_COUNT, alloc);
    for (const DogBlendRow &row : dogBlends)
        XAnimBlend(set, row.index, row.name, row.firstChild, row.childCount, row.flags);
    // Starts at 1 because entry 0 is the root, and passes over the null names, which are the
    // blends made just above.
    for (int i = 1; i < DOG_ANIM_COUNT; i++)
        if (dogLeafNames[i])
            BG_CreateAnimLeaf(set, i, dogLeafNames[i]);
    // Runs once all blends and leaves are in place, because it is given the whole set. The pointer
    // is published last, so a set under construction is not visible through Dog_GetAnimTree.
    XAnim_SetupNodeSync(set);
    dogAnims = set;
}

XAnimSet *Dog_GetAnimTree() { return dogAnims; }

// Only forgets the pointer and frees nothing. The next Dog_CreateAnims then builds a new set with
// the allocator it is given.
void Dog_ClearAnimTree() { dogAnims = nullptr; }

// A zero id or an unknown name gives 0, the same as "idle", so the caller can't tell the two
// apart. The comparison is case-sensitive.
int Dog_AnimStateForString(uint32_t name)
{
    const char *text = name ? Scr_StringText(name, 0) : nullptr;
    if (text)
        for (int i = 0; i < DOG_ANIMSTATE_COUNT; i++)
            if (!std::strcmp(dogStates[i].name, text))
                return i;
    return 0;
}

void Dog_SetAnimState(EntityNetState *es, int state)
{
    // Flips the toggle bit on each call, so setting the same state twice still changes the value
    // and makes Dog_RunAnimState enter it again. From 14 without the bit, setting 14 gives 14 with
    // the bit, and setting it once more gives plain 14. The state passed in must not contain the
    // bit.
    es->un2.animState.state = ((es->un2.animState.state & DOG_ANIMSTATE_TOGGLEBIT) ^ DOG_ANIMSTATE_TOGGLEBIT) | state;
}

// Compares the networked state with the last one entered for this dog, then runs either the enter
// handler or the update handler, never both in one call. What it remembers between calls is in
// info: started and lastState.
void Dog_RunAnimState(int localClient, const EntityNetState *es, DogAnimInfo *info)
{
    const int state = es->un2.animState.state;
    const int index = StateIndex(state);
    if (!ValidState(index))
        return;
    const DogHandlers handlers = HandlersOf(index);
    const bool rootless = info->tree && !XAnim_TreeHasRoot(info->tree);
    // The comparison includes the toggle bit, so a repeated state counts as new. A dog not yet
    // started, or whose tree has lost its root, also enters again, since its animation has to be
    // put back. State 0 is left out of that second test, having no enter handler.
    if (state != info->lastState || (index != 0 && (!info->started || rootless)))
    {
        // States 0 and 13 have no enter handler and leave info alone. The next state therefore
        // gets as previous the last state that really had its handler, not the one just passed
        // through.
        if (handlers.enter)
        {
            DogPose pose;
            if (PoseOf(localClient, es, &pose))
                handlers.enter(pose, es, index, StateIndex(info->lastState));
            info->started = 1;
            info->lastState = state;
        }
        return;
    }
    if (!info->started)
        return;
    DogPose pose;
    if (PoseOf(localClient, es, &pose) && handlers.update)
        handlers.update(pose, es, index);
}

void Dog_RunStateSlot2(int, const EntityNetState *, DogAnimInfo *) {}

// Puts a dying dog straight at the end of its death animation. Only states 27 to 30 qualify.
void Dog_FinishDeathAnim(int localClient, const EntityNetState *es, DogAnimInfo *)
{
    const int index = StateIndex(es->un2.animState.state);
    if (index < 27 || index > 30 || !dogAnims)
        return;
    DogPose pose;
    if (!PoseOf(localClient, es, &pose))
        return;
    // The same mapping as in SinglePlayAnim, so the two must change together: death_back, state
    // 28, gives leaf 23.
    const int anim = 22 + index - 27;
    // A looping animation has no final pose to hold and a blend has no time of its own to set, so
    // both are left alone.
    if (XAnim_IsLeafAnim(dogAnims, anim) && !XAnim_EntryLoops(dogAnims, anim))
        XAnim_ForceAnimTime(pose.tree, anim, 1.0f);
}

const char *Dog_AnimStateName(int state)
{
    const int index = StateIndex(state);
    return ValidState(index) ? dogStates[index].name : "";
}

// The category is found through the state's row; a state outside the table gives an empty string.
// The three lookups after and before this one strip the toggle bit in the same way.
const char *Dog_AnimStateCategoryName(int state)
{
    const int index = StateIndex(state);
    return ValidState(index) ? dogCategoryNames[dogStates[index].category] : "";
}

uint32_t Dog_AnimStateString(int state)
{
    const int index = StateIndex(state);
    return ValidState(index) ? ConstString(&dogStateStrings[index], dogStates[index].name) : 0;
}

// All states of one category share one slot, so they return the same id and script code can
// compare ids instead of text.
uint32_t Dog_AnimStateCategoryString(int state)
{
    const int index = StateIndex(state);
    if (!ValidState(index))
        return 0;
    const int category = dogStates[index].category;
    return ConstString(&dogCategoryStrings[category], dogCategoryNames[category]);
}
