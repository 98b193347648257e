// Stance: standing, crouched and prone from the stance buttons, the posture
// the situation forces and space tests against the world; the collision box
// and stance bits; the eye height along its transition curves; and the
// prone body's pitches.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cmath>
#include <cstdlib>

namespace
{
// One point of an eye height curve: the share of the transition that has passed and the height
// above the origin at that moment. PM_ViewHeightCurveValue fills in straight lines between
// neighbouring keys.
struct ViewHeightKey
{
    // Must rise strictly from key to key, because the gap between two neighbours is used as a
    // divisor; a negative value ends the table.
    int32_t percent;
    float height;
    int32_t unused;
};

// Each curve starts at percent 0 and ends with percent -1.
const ViewHeightKey bg_proneDownCurve[] = {{0, 40.0f, 0},  {11, 38.0f, 0},  {22, 33.0f, 0}, {34, 25.0f, 0},
                                           {45, 16.0f, 0}, {50, 15.0f, 0},  {55, 16.0f, 0}, {70, 18.0f, 0},
                                           {90, 17.0f, 0}, {100, 11.0f, 0}, {-1, 0.0f, 0}};
// Both crouch curves end at 40 but come from opposite sides, 60 here and 11 in the next table, so
// the target alone cannot pick between them.
const ViewHeightKey bg_crouchDownCurve[] = {{0, 60.0f, 0},  {1, 59.5f, 0},   {4, 58.5f, 0},
                                            {30, 56.0f, 0}, {80, 44.0f, 0},  {90, 41.5f, 0},
                                            {95, 40.5f, 0}, {100, 40.0f, 0}, {-1, 0.0f, 0}};
const ViewHeightKey bg_crouchUpCurve[] = {{0, 11.0f, 0},  {5, 10.0f, 0},  {30, 21.0f, 0},  {50, 25.0f, 0},
                                          {67, 31.0f, 0}, {83, 34.0f, 0}, {100, 40.0f, 0}, {-1, 0.0f, 0}};
// Starts at 40, where the rise from prone ends, so getting up from prone to standing can run the
// two curves back to back without a jump.
const ViewHeightKey bg_standUpCurve[] = {{0, 40.0f, 0},  {5, 40.5f, 0},   {10, 41.5f, 0},
                                         {20, 44.0f, 0}, {70, 56.0f, 0},  {96, 58.5f, 0},
                                         {99, 59.5f, 0}, {100, 60.0f, 0}, {-1, 0.0f, 0}};

constexpr float PLAYER_HALF_WIDTH = 15.0f;
// Box tops measured from the origin, which lies at the bottom of the box. They are not eye
// heights: the standing box is 70 high while the standing curve ends at 60.
constexpr float STAND_HEIGHT = 70.0f;
constexpr float CROUCH_HEIGHT = 50.0f;
constexpr float PRONE_HEIGHT = 30.0f;
constexpr float VIEW_HEIGHT_RATE = 180.0f;  // units a second outside the curves
constexpr float PRONE_PITCH_RATE = 70.0f;   // degrees a second

// The direction matters for the crouch alone, since prone is reached only by going down and
// standing only by going up. Any other target gets the standing curve.
const ViewHeightKey *PM_ViewHeightCurve(int lerpTarget, bool down)
{
    if (lerpTarget == VIEWHEIGHT_PRONE)
        return bg_proneDownCurve;
    if (lerpTarget == VIEWHEIGHT_CROUCH)
        return down ? bg_crouchDownCurve : bg_crouchUpCurve;
    return bg_standUpCurve;
}

// Sets all six bounds. PM_ApplyStanceBox later changes only the top, so it relies on the sides and
// bottom set here.
void PM_SetBox(PlayerMoveRecord *pm, float height)
{
    pm->mins[0] = pm->mins[1] = -PLAYER_HALF_WIDTH;
    pm->mins[2] = 0.0f;
    pm->maxs[0] = pm->maxs[1] = PLAYER_HALF_WIDTH;
    pm->maxs[2] = height;
}

// Drops the PLAYER_SOLID_CONTENTS bits from the move's mask, so whatever matches by those bits
// alone does not stop a stance trace.
int PM_StanceTraceMask(const PlayerMoveRecord *pm) { return static_cast<int>(pm->traceMask & ~PLAYER_SOLID_CONTENTS); }

// Whether the player's box with the given height fits where he stands.
bool PM_BoxFitsInPlace(PlayerMoveRecord *pm, float height)
{
    PlayerNetState *ps = pm->playerState;
    // Works on copies, so a height that does not fit leaves the box in pm as it was.
    const float mins[3] = {pm->mins[0], pm->mins[1], pm->mins[2]};
    const float maxs[3] = {pm->maxs[0], pm->maxs[1], height};
    TraceResult trace;
    // Start and end are the same point: the trace has no length and only asks whether the box
    // overlaps something solid.
    PM_PlayerTrace(pm, &trace, ps->origin, mins, maxs, ps->origin, ps->clientNum, PM_StanceTraceMask(pm));
    return !trace.allSolid;
}

// Clears both bits before setting one, so at most one is ever left on; standing is the absence of
// both. The box and the eFlags bits are left to PM_ApplyStanceBox.
void PM_SetStanceFlags(PlayerNetState *ps, int stance)
{
    ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
    if (stance == STANCE_PRONE)
        ps->pm_flags |= PMF_PRONE;
    else if (stance == STANCE_CROUCH)
        ps->pm_flags |= PMF_CROUCHED;
}

// Tests with the view's yaw as the body's direction, because that is the direction PM_BeginProne
// will give the body.
bool PM_TestProneHere(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    return BG_TestProneSpace(ps->clientNum, ps->origin, pm->maxs[0], PRONE_HEIGHT, ps->viewangles[1], &ps->fTorsoPitch,
                             &ps->fWaistPitch, false, true, true, pm->callbackRow, 0, 50.0f);
}

// The order decides the result: a weapon that blocks prone refuses even a player who is already
// down, while otherwise a prone player passes without a new space test. Going down afresh needs
// ground, no water at all and room for the body.
bool PM_ProneAllowed(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    const WeaponDef *weapon = PM_HeldWeaponDef(ps);
    if (weapon && weapon->blocksProne)
        return false;
    if (ps->pm_flags & PMF_PRONE)
        return true;
    return ps->groundEntityNum != ENTITYNUM_NONE && ps->waterLevel == 0 && PM_TestProneHere(pm);
}

// A command carrying BUTTON_NO_STANCE_EVENT keeps these refusals silent. The forced changes
// elsewhere queue their events directly and ignore that bit.
void PM_QueueStanceEvent(PlayerMoveRecord *pm, int event, int parm)
{
    if (!(pm->command.buttons & BUTTON_NO_STANCE_EVENT))
        BG_QueuePlayerEventWithParm(event, parm, pm->playerState);
}

// The stance the buttons ask for, where the world lets the player take it.
void PM_ChooseStanceFromButtons(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    InputCommand *cmd = &pm->command;
    if (ps->pm_flags & PMF_ON_LADDER)
    {
        if (cmd->buttons & (BUTTON_PRONE | BUTTON_CROUCH))
            BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_STAND, 0, ps);
        // With both bits gone from the command, the code below treats the player as asking to
        // stand.
        cmd->buttons &= ~(BUTTON_PRONE | BUTTON_CROUCH);
    }
    const bool prone = (ps->pm_flags & PMF_PRONE) != 0;
    const bool crouched = (ps->pm_flags & PMF_CROUCHED) != 0;

    // Prone is looked at first, so it wins when both stance buttons are down. A refusal still
    // returns, and never turns into a crouch or a rise.
    if (cmd->buttons & BUTTON_PRONE)
    {
        if (PM_ProneAllowed(pm))
        {
            PM_SetStanceFlags(ps, STANCE_PRONE);
        }
        else if (ps->groundEntityNum != ENTITYNUM_NONE)
        {
            // The stance bits stay as they were; only the refusal is recorded. In the air a
            // refused request leaves no trace at all.
            ps->pm_flags |= PMF_STANCE_BLOCKED;
            PM_QueueStanceEvent(pm, prone || crouched ? EV_STANCE_FORCE_CROUCH : EV_STANCE_FORCE_STAND, 0);
        }
        return;
    }

    if (cmd->buttons & BUTTON_CROUCH)
    {
        if (prone)
        {
            // The crouched box is 50 high against 30 for prone, so coming up needs a space test.
            if (PM_BoxFitsInPlace(pm, CROUCH_HEIGHT))
            {
                bg_moveSeams.fireAnimEvent(ps, "PRONE_TO_CROUCH", false);
                PM_SetStanceFlags(ps, STANCE_CROUCH);
            }
            else
            {
                // The parameter tells which stance was refused: 2 for the crouch here, 1 for
                // standing in the branches below.
                PM_QueueStanceEvent(pm, EV_STANCE_FORCE_PRONE, 2);
            }
        }
        else if (!(ps->eFlags & 0x4000))
        {
            // No space test is needed here, because the crouched box is no taller than the one a
            // player who is not prone already has.
            bg_moveSeams.fireAnimEvent(ps, "STAND_TO_CROUCH", false);
            PM_SetStanceFlags(ps, STANCE_CROUCH);
        }
        return;
    }

    if (prone)
    {
        // With no stance button held the player rises as far as he can, tallest box first. Under a
        // ceiling 60 units up, 70 fails and 50 fits, so he ends up crouched and tries to stand
        // again on later steps.
        if (PM_BoxFitsInPlace(pm, STAND_HEIGHT))
        {
            bg_moveSeams.fireAnimEvent(ps, "PRONE_TO_STAND", false);
            PM_SetStanceFlags(ps, STANCE_STAND);
        }
        else if (PM_BoxFitsInPlace(pm, CROUCH_HEIGHT))
        {
            PM_SetStanceFlags(ps, STANCE_CROUCH);
        }
        else
        {
            PM_QueueStanceEvent(pm, EV_STANCE_FORCE_PRONE, 1);
        }
    }
    else if (crouched)
    {
        if (PM_BoxFitsInPlace(pm, STAND_HEIGHT))
        {
            bg_moveSeams.fireAnimEvent(ps, "CROUCH_TO_STAND", false);
            PM_SetStanceFlags(ps, STANCE_STAND);
        }
        else
        {
            PM_QueueStanceEvent(pm, EV_STANCE_FORCE_CROUCH, 1);
        }
    }
}

// Settles the forced postures in order of priority and reads the buttons only when none applies.
void PM_ChooseStance(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->eFlags & 0x300)
    {
        // The two bits form one value: 0x100 means prone, 0x200 crouched, and both together
        // standing.
        const int deployed = ps->eFlags & 0x300;
        PM_SetStanceFlags(ps, deployed == 0x100 ? STANCE_PRONE : deployed == 0x200 ? STANCE_CROUCH : STANCE_STAND);
        return;
    }
    if (ps->eFlags & 0x4000)
    {
        PM_SetStanceFlags(ps, STANCE_STAND);
        return;
    }
    // Returns with the stance bits untouched, so the player keeps the posture of the step before.
    // This comes ahead of the last stand test and so holds there too.
    if ((ps->pm_flags & (PMF_RESPAWN_HOLD | PMF_FROZEN)) || PM_FiringFreezesMovement(ps) ||
        ps->weaponstate == WEAPSTATE_DEPLOYING)
        return;
    if (ps->pm_type == MOVE_LAST_STAND || ps->pm_type == MOVE_LAST_STAND_LINKED)
    {
        PM_SetStanceFlags(ps, STANCE_CROUCH);
        return;
    }
    PM_ChooseStanceFromButtons(pm);
}

// Clears the torso animation as the body goes down to or up from prone.
void PM_ClearTorsoAnim(PlayerNetState *ps) { bg_moveSeams.playAnim(ps, 0, 2, 0, false, true, true); }

// Picks where the eye should go next, one leg at a time. While a curve is running the target is
// left alone, so a change of stance waits until that leg is done.
void PM_ChooseViewHeightTarget(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->viewHeightLerpTime != 0)
        return;
    if (ps->pm_type == MOVE_LAST_STAND || ps->pm_type == MOVE_LAST_STAND_LINKED)
    {
        ps->viewHeightTarget = VIEWHEIGHT_LAST_STAND;
        return;
    }
    if (!(ps->pm_flags & PMF_PRONE))
    {
        if (ps->viewHeightTarget == VIEWHEIGHT_PRONE)
        {
            // Leaving prone always leads to the crouch first, even when standing was chosen; the
            // standing target follows on a step after this rise has ended.
            ps->viewHeightTarget = VIEWHEIGHT_CROUCH;
            pm->proneChanged = 1;
            PM_ClearTorsoAnim(ps);
        }
        else
        {
            ps->viewHeightTarget = (ps->pm_flags & PMF_CROUCHED) ? VIEWHEIGHT_CROUCH : VIEWHEIGHT_STAND;
        }
        return;
    }
    // A standing player goes down to prone through the crouch.
    if (ps->viewHeightTarget == VIEWHEIGHT_STAND)
    {
        // The prone bit is set but the target is the crouch, so PM_ApplyStanceBox turns the player
        // back into a crouched one for this leg. Prone has to be chosen again on later steps for
        // the second leg to begin.
        ps->viewHeightTarget = VIEWHEIGHT_CROUCH;
    }
    else if (ps->viewHeightTarget != VIEWHEIGHT_PRONE)
    {
        // Reached once per descent, since the target equals prone from here on. That keeps the
        // animation reset and the slowdown from repeating each step.
        ps->viewHeightTarget = VIEWHEIGHT_PRONE;
        pm->proneChanged = 1;
        PM_ClearTorsoAnim(ps);
        Jump_BeginLandingSlowdown(ps);
    }
}

// Derives the box, the eFlags bits and the stance bits from the eye's target, overwriting what
// PM_ChooseStance set. This keeps all of them in step while a change passes through the crouch.
void PM_ApplyStanceBox(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    int posture = ps->viewHeightTarget;
    // In last stand the box depends on the water: 30 high when dry, 50 at level 1 and 70 when
    // deeper.
    if (posture == VIEWHEIGHT_LAST_STAND)
        posture = ps->waterLevel == 0 ? VIEWHEIGHT_PRONE : ps->waterLevel == 1 ? VIEWHEIGHT_CROUCH : VIEWHEIGHT_STAND;
    if (posture == VIEWHEIGHT_CROUCH)
    {
        pm->maxs[2] = CROUCH_HEIGHT;
        // In eFlags, 0x4 goes with the crouch and 0x8 with prone; as with the pm_flags bits,
        // setting one clears the other.
        ps->eFlags = (ps->eFlags | 0x4) & ~0x8;
        ps->pm_flags = (ps->pm_flags | PMF_CROUCHED) & ~PMF_PRONE;
    }
    else if (posture == VIEWHEIGHT_PRONE)
    {
        pm->maxs[2] = PRONE_HEIGHT;
        ps->eFlags = (ps->eFlags | 0x8) & ~0x4;
        ps->pm_flags = (ps->pm_flags | PMF_PRONE) & ~PMF_CROUCHED;
    }
    else
    {
        pm->maxs[2] = STAND_HEIGHT;
        ps->eFlags &= ~0xC;
        ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
    }
}

// The body settles onto the ground and takes the view's direction.
void PM_BeginProne(PlayerMoveRecord *pm)
{
    PlayerNetState *ps = pm->playerState;
    if (pm->command.forwardMove || pm->command.rightMove)
    {
        ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
        bg_moveSeams.cancelAimDownSight(ps);
    }
    const int mask = PM_StanceTraceMask(pm);
    TraceResult trace;
    // The box is lifted by up to 10 units and then dropped back toward its old height, so it can
    // come to rest on a low obstacle. If something overhead stops the lift at fraction 0.4, it
    // rises only 4 units first.
    float up[3] = {ps->origin[0], ps->origin[1], ps->origin[2] + 10.0f};
    PM_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, up, ps->clientNum, mask);
    float reached[3];
    for (int i = 0; i < 3; i++)
        reached[i] = ps->origin[i] + trace.fraction * (up[i] - ps->origin[i]);
    float back[3] = {ps->origin[0], ps->origin[1], ps->origin[2]};
    PM_PlayerTrace(pm, &trace, reached, pm->mins, pm->maxs, back, ps->clientNum, mask);
    for (int i = 0; i < 3; i++)
        ps->origin[i] = reached[i] + trace.fraction * (back[i] - reached[i]);

    ps->proneDirection = ps->viewangles[1];
    // Probes a quarter unit down for the surface under the body. Only a clean hit gives a normal
    // to tilt by; otherwise, and in last stand, the body lies level.
    const float down[3] = {ps->origin[0], ps->origin[1], ps->origin[2] - 0.25f};
    PM_PlayerTrace(pm, &trace, ps->origin, pm->mins, pm->maxs, down, ps->clientNum, mask);
    if (!trace.startSolid && trace.fraction < 1.0f && ps->pm_type != MOVE_LAST_STAND)
        ps->proneDirectionPitch = Math_SlopePitchAlongYaw(ps->proneDirection, trace.normal);
    else
        ps->proneDirectionPitch = 0.0f;
    // Keeps the torso within 45 degrees of the view's pitch. With the body at 0 and the view at
    // 60, the difference is -60 and the torso starts at 15.
    const float d = Math_WrappedAngleDifference(ps->proneDirectionPitch, ps->viewangles[0]);
    if (d < -45.0f)
        ps->proneTorsoPitch = ps->viewangles[0] - 45.0f;
    else if (d > 45.0f)
        ps->proneTorsoPitch = ps->viewangles[0] + 45.0f;
    else
        ps->proneTorsoPitch = ps->proneDirectionPitch;
}

// Moves an angle toward a target by at most maxStep degrees, the shorter way round.
float PM_TurnAngleToward(float current, float target, float maxStep)
{
    // From 170 toward -170 the difference is 20, not -340. A step of 7 gives 177, and the next one
    // gives 184, which wraps to -176.
    const float d = Math_WrappedAngleDifference(target, current);
    float moved;
    if (std::fabs(d) <= maxStep)
        moved = current + d;
    else
        moved = current + (d > 0.0f ? maxStep : -maxStep);
    return Math_WrapAngle180(moved);
}
}  // namespace

// Interpolates between the two keys around percent. Standing up at 45 percent lies halfway between
// the keys 20 (44) and 70 (56), giving 50. Values before the first key or past the last get that
// key's height.
float PM_ViewHeightCurveValue(int lerpTarget, bool down, int percent)
{
    const ViewHeightKey *curve = PM_ViewHeightCurve(lerpTarget, down);
    if (percent <= curve[0].percent)
        return curve[0].height;
    for (int i = 1; curve[i].percent >= 0; i++)
    {
        if (percent <= curve[i].percent)
        {
            const ViewHeightKey &a = curve[i - 1];
            const ViewHeightKey &b = curve[i];
            const float f = static_cast<float>(percent - a.percent) / static_cast<float>(b.percent - a.percent);
            return a.height + f * (b.height - a.height);
        }
    }
    int last = 0;
    while (curve[last + 1].percent >= 0)
        last++;
    return curve[last].height;
}

// Moves the eye toward viewHeightTarget. viewHeightLerpTime holds the start time of the running
// curve, with 0 meaning none; viewHeightLerpTarget is the end of the current leg and may differ
// from the final target.
void PM_LerpViewHeight(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    const int target = ps->viewHeightTarget;
    const int now = pm->command.serverTime;
    // Zero on either side means there is nothing to slide from or to, so the height jumps.
    // PM_UpdateStance zeroes both for spectators, so a player leaving that mode gets his full eye
    // height at once.
    if (target == 0 || ps->viewHeightCurrent == 0.0f)
    {
        ps->viewHeightCurrent = static_cast<float>(target);
        return;
    }
    if (ps->viewHeightCurrent == static_cast<float>(target) && ps->viewHeightLerpTime == 0)
        return;

    if (target != VIEWHEIGHT_PRONE && target != VIEWHEIGHT_CROUCH && target != VIEWHEIGHT_STAND)
    {
        // Last stand and death: a steady slide, no curve.
        ps->viewHeightLerpTime = 0;
        const float goal = static_cast<float>(target);
        // At 180 units a second a step of 0.05 seconds moves 9 units; the clamps below stop
        // exactly on the goal.
        const float move = VIEW_HEIGHT_RATE * step->frametime;
        if (ps->viewHeightCurrent < goal)
            ps->viewHeightCurrent = std::fmin(ps->viewHeightCurrent + move, goal);
        else
            ps->viewHeightCurrent = std::fmax(ps->viewHeightCurrent - move, goal);
        return;
    }

    if (ps->viewHeightLerpTime != 0)
    {
        const int duration = BG_GetViewHeightLerpTime(ps, ps->viewHeightLerpTarget, ps->viewHeightLerpDown);
        // Widened to 64 bits so that multiplying by 100 cannot overflow. A leg of 400 begun at
        // 1000 is at 25 percent when the time is 1100.
        int percent = static_cast<int>((static_cast<int64_t>(now) - ps->viewHeightLerpTime) * 100 / duration);
        if (percent < 0)
            percent = 0;
        if (percent >= 100)
        {
            // Landing on the exact height lets the equality tests here succeed. If the target lies
            // further on, the last block starts the next leg in this same step.
            ps->viewHeightCurrent = static_cast<float>(ps->viewHeightLerpTarget);
            ps->viewHeightLerpTime = 0;
        }
        else
        {
            ps->viewHeightCurrent = PM_ViewHeightCurveValue(ps->viewHeightLerpTarget, ps->viewHeightLerpDown, percent);
            const int lerpTarget = ps->viewHeightLerpTarget;
            const bool down = ps->viewHeightLerpDown != 0;
            // True when the target now lies behind the leg's direction of travel, as when a player
            // going down to prone enters water and is forced to crouch. A target further along the
            // same way waits for the leg to end.
            if (target != lerpTarget && ((!down && target < lerpTarget) || (down && target > lerpTarget)))
            {
                // What has been covered becomes what is left. Turning back at 30 percent of the
                // way down to the crouch resumes standing up at 70 percent, and both curves read
                // 56 there.
                const int reversed = 100 - percent;
                ps->viewHeightLerpDown = down ? 0 : 1;
                if (!down)
                    ps->viewHeightLerpTarget = lerpTarget == VIEWHEIGHT_CROUCH ? VIEWHEIGHT_PRONE : VIEWHEIGHT_CROUCH;
                else
                    ps->viewHeightLerpTarget = lerpTarget == VIEWHEIGHT_PRONE ? VIEWHEIGHT_CROUCH : VIEWHEIGHT_STAND;
                // The leg had not progressed yet, so its reverse is already complete.
                if (reversed >= 100)
                {
                    ps->viewHeightCurrent = static_cast<float>(ps->viewHeightLerpTarget);
                    ps->viewHeightLerpTime = 0;
                }
                else
                {
                    const int newDuration =
                        BG_GetViewHeightLerpTime(ps, ps->viewHeightLerpTarget, ps->viewHeightLerpDown);
                    // Backdates the start so the next step continues at the mirrored percentage:
                    // at 70 percent of a duration of 400, the start lies 280 before now.
                    ps->viewHeightLerpTime =
                        now - static_cast<int>(static_cast<float>(reversed) * 0.01f * static_cast<float>(newDuration));
                }
            }
            if (ps->viewHeightLerpTime != 0)
                return;
        }
    }

    // Starts a new leg without moving the eye yet. A height of 40, the crouch, divides the legs,
    // so going from standing to prone or back takes two.
    if (ps->viewHeightLerpTime == 0 && ps->viewHeightCurrent != static_cast<float>(target))
    {
        ps->viewHeightLerpTime = now;
        const float current = ps->viewHeightCurrent;
        if (target == VIEWHEIGHT_PRONE)
        {
            ps->viewHeightLerpDown = 1;
            ps->viewHeightLerpTarget = current <= 40.0f ? VIEWHEIGHT_PRONE : VIEWHEIGHT_CROUCH;
        }
        else if (target == VIEWHEIGHT_CROUCH)
        {
            ps->viewHeightLerpDown = current > 40.0f ? 1 : 0;
            ps->viewHeightLerpTarget = VIEWHEIGHT_CROUCH;
        }
        else
        {
            ps->viewHeightLerpDown = 0;
            ps->viewHeightLerpTarget = current >= 40.0f ? VIEWHEIGHT_STAND : VIEWHEIGHT_CROUCH;
        }
    }
}

void PM_UpdateStance(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    // Kept from before any change, so the end of the function can tell whether prone began in this
    // step.
    const int entryFlags = ps->pm_flags;
    pm->proneChanged = 0;

    if (ps->pm_type == MOVE_SPECTATOR)
    {
        const float mins[3] = {-8.0f, -8.0f, -8.0f};
        const float maxs[3] = {8.0f, 8.0f, 16.0f};
        Math_CopyVec3(mins, pm->mins);
        Math_CopyVec3(maxs, pm->maxs);
        ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
        if (pm->command.buttons & BUTTON_PRONE)
        {
            pm->command.buttons &= ~BUTTON_PRONE;
            BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_STAND, 0, ps);
        }
        ps->viewHeightTarget = 0;
        ps->viewHeightCurrent = 0.0f;
        return;
    }

    // Every step starts from the standing box, and PM_ApplyStanceBox lowers it. The branches that
    // return before that call keep the full height.
    PM_SetBox(pm, STAND_HEIGHT);
    if (ps->pm_type == MOVE_DEAD)
    {
        ps->viewHeightTarget = VIEWHEIGHT_DEAD;
        PM_LerpViewHeight(pm, step);
        return;
    }

    bool forceStand = false;
    // Prone ends at the first level of water: levels 1 and 2 raise the player to a crouch, and
    // level 3 goes on to the forced stand below.
    if ((ps->pm_flags & PMF_PRONE) && ps->waterLevel >= 1)
    {
        ps->viewHeightTarget = VIEWHEIGHT_CROUCH;
        BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_CROUCH, 0, ps);
        ps->pm_flags &= ~PMF_PRONE;
        ps->pm_flags |= PMF_STANCE_BLOCKED;
        if (ps->waterLevel < 3)
        {
            PM_LerpViewHeight(pm, step);
            // The box follows the forced crouch now, not a step later: a
            // standing box could put the rising player inside what is above him.
            PM_ApplyStanceBox(pm);
            return;
        }
        // Has to be set here, because the prone bit is already cleared and the next test would no
        // longer see it.
        forceStand = true;
    }
    if (!forceStand && (ps->pm_flags & (PMF_PRONE | PMF_CROUCHED)) && ((ps->eFlags & 0x4000) || ps->waterLevel > 1))
        forceStand = true;
    if (!forceStand && (ps->pm_flags & PMF_SPRINTING))
    {
        ps->eFlags &= ~0xC;
        forceStand = true;
    }
    if (forceStand)
    {
        ps->viewHeightTarget = VIEWHEIGHT_STAND;
        ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
        BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_STAND, 0, ps);
        PM_LerpViewHeight(pm, step);
        return;
    }

    // The order matters: the stance bits feed the eye's target, the target drives the curve, and
    // the box and final bits follow the target.
    PM_ChooseStance(pm);
    PM_ChooseViewHeightTarget(pm);
    PM_LerpViewHeight(pm, step);
    PM_ApplyStanceBox(pm);

    // Runs only on the step where the prone bit first survives PM_ApplyStanceBox, and after it,
    // because the settling traces use the lowered box.
    if ((ps->pm_flags & PMF_PRONE) && !(entryFlags & PMF_PRONE))
        PM_BeginProne(pm);
}

bool PM_CanGoProne(PlayerMoveRecord *pm) { return PM_ProneAllowed(pm); }

// First checks whether the body can stay down, then eases its pitches toward the ground. A failed
// check queues an event but leaves the prone bit set, so the easing still runs.
void PM_SmoothPronePitch(PlayerMoveRecord *pm, PlayerMoveStep *step)
{
    PlayerNetState *ps = pm->playerState;
    if (!(ps->pm_flags & PMF_PRONE))
        return;
    if (ps->groundEntityNum == ENTITYNUM_NONE)
    {
        if (ps->viewHeightTarget == VIEWHEIGHT_LAST_STAND)
        {
            BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_CROUCH, 0, ps);
        }
        else
        {
            // Without a ground plane there is no slope to object to, so the space test is told the
            // ground is walkable. It uses the body's own direction here, not the view's.
            const bool walkable = step->groundPlane ? step->groundTrace.walkable != 0 : true;
            if (!BG_TestProneSpace(ps->clientNum, ps->origin, pm->maxs[0], PRONE_HEIGHT, ps->proneDirection,
                                   &ps->fTorsoPitch, &ps->fWaistPitch, true, false, walkable, pm->callbackRow, 0,
                                   50.0f) ||
                ps->waterLevel > 1)
            {
                BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_CROUCH, 0, ps);
                ps->pm_flags |= PMF_STANCE_BLOCKED;
            }
        }
    }
    else if ((step->groundPlane && !step->groundTrace.walkable) ||
             (ps->viewHeightTarget == VIEWHEIGHT_LAST_STAND &&
              (std::fabs(ps->fTorsoPitch) > 40.0f || std::fabs(ps->fWaistPitch) > 40.0f)))
    {
        // On the ground, prone is refused on a surface too steep to walk on, or in last stand when
        // the torso or waist bends more than 40 degrees.
        BG_QueuePlayerEventWithParm(EV_STANCE_FORCE_CROUCH, 0, ps);
    }

    // At 70 degrees a second, a step of 0.05 seconds turns each pitch by at most 3.5 degrees, so
    // crossing an edge does not snap the body.
    const float maxStep = PRONE_PITCH_RATE * step->frametime;
    // The body follows the slope along the direction it lies in, the torso along the current view,
    // so on a slope the two goals can differ. Without ground both return to level.
    const float bodyGoal =
        step->groundPlane ? Math_SlopePitchAlongYaw(ps->proneDirection, step->groundTrace.normal) : 0.0f;
    const float torsoGoal =
        step->groundPlane ? Math_SlopePitchAlongYaw(ps->viewangles[1], step->groundTrace.normal) : 0.0f;
    ps->proneDirectionPitch = PM_TurnAngleToward(ps->proneDirectionPitch, bodyGoal, maxStep);
    ps->proneTorsoPitch = PM_TurnAngleToward(ps->proneTorsoPitch, torsoGoal, maxStep);
}
