// STAND-IN(playersim): the parts of the player simulation not built yet: stance, view angles, jumping, footsteps, player animation and mantling, reached through the seams of bg_moveSeams.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cmath>

BgAnimData *bgs = nullptr;

// STAND-IN(playersim): the animation data comes later.
void BG_ResetEventGlobals() {}

// STAND-IN(playersim): no animation script runs: conditions go nowhere.
void BG_StoreClientAnimCondition(int, int, int) {}

// STAND-IN(playersim): the records of the jump variables, which the slide move reads too.
const DvarRecord *jump_height;
const DvarRecord *jump_stepSize;
const DvarRecord *jump_slowdownEnable;
const DvarRecord *jump_ladderPushVel;
const DvarRecord *jump_spreadAdd;
const DvarRecord *player_push_enabled;

namespace
{
// STAND-IN(playersim): no animation script runs: conditions and events go nowhere.
void StandIn_UpdateConditions(PlayerNetState *) {}
// STAND-IN(playersim):
void StandIn_FireAnimEvent(PlayerNetState *, const char *, bool) {}

// STAND-IN(playersim): the hooks of the parts not built yet do nothing.
void StandIn_MoveStepHook(PlayerMoveRecord *, PlayerMoveStep *) {}
// STAND-IN(playersim):
void StandIn_PlayerHook(PlayerNetState *) {}

// STAND-IN(playersim): nobody jumps yet.
bool StandIn_JumpTryStart(PlayerMoveRecord *, PlayerMoveStep *) { return false; }
// STAND-IN(playersim):
void StandIn_JumpClearJumpedFlag(PlayerNetState *ps)
{
    ps->pm_flags &= ~PMF_JUMPED;
    ps->jumpOriginZ = 0.0f;
}
// STAND-IN(playersim):
bool StandIn_JumpComputeStepUp(PlayerNetState *, const float *, float *) { return false; }
// STAND-IN(playersim):
bool StandIn_JumpHasPassedMaxHeight(const PlayerNetState *) { return false; }
// STAND-IN(playersim):
void StandIn_JumpCapStepUpVelocity(PlayerNetState *, const float *) {}
// STAND-IN(playersim):
float StandIn_JumpFrictionScale(PlayerNetState *) { return 1.0f; }
// STAND-IN(playersim):
void StandIn_MantleClearHintFlags(PlayerNetState *ps) { ps->mantleState.flags &= ~0x50; }

// STAND-IN(playersim): the stance follows the view height target as it is,
// with no stance buttons, transitions or space tests.
void StandIn_UpdateStance(PlayerMoveRecord *pm, PlayerMoveStep *)
{
    PlayerNetState *ps = pm->playerState;
    pm->proneChanged = 0;
    if (ps->pm_type == MOVE_SPECTATOR)
    {
        const float mins[3] = {-8, -8, -8};
        const float maxs[3] = {8, 8, 16};
        Math_CopyVec3(mins, pm->mins);
        Math_CopyVec3(maxs, pm->maxs);
        ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
        ps->viewHeightTarget = 0;
        ps->viewHeightCurrent = 0;
        return;
    }
    const float mins[3] = {-15, -15, 0};
    const float maxs[3] = {15, 15, 70};
    Math_CopyVec3(mins, pm->mins);
    Math_CopyVec3(maxs, pm->maxs);
    if (ps->pm_type == MOVE_DEAD)
        ps->viewHeightTarget = VIEWHEIGHT_DEAD;
    ps->pm_flags &= ~(PMF_PRONE | PMF_CROUCHED);
    ps->eFlags &= ~0xC;
    const int stance = BG_GetPlayerStance(ps);
    if (stance == STANCE_CROUCH)
    {
        pm->maxs[2] = 50;
        ps->pm_flags |= PMF_CROUCHED;
        ps->eFlags |= 0x4;
    }
    else if (stance == STANCE_PRONE)
    {
        pm->maxs[2] = 30;
        ps->pm_flags |= PMF_PRONE;
        ps->eFlags |= 0x8;
    }
    if (ps->viewHeightTarget)
        ps->viewHeightCurrent = static_cast<float>(ps->viewHeightTarget);
}

// STAND-IN(playersim): the view angles are the command's angles plus the
// delta angles, unclamped.
void StandIn_ApplyViewAngles(PlayerMoveRecord *pm, PlayerMoveStep *)
{
    PlayerNetState *ps = pm->playerState;
    if (ps->pm_type == MOVE_INTERMISSION)
        return;
    for (int i = 0; i < 3; i++)
        ps->viewangles[i] = static_cast<float>(static_cast<uint16_t>(pm->command.angles[i])) * (360.0f / 65536.0f) +
                            ps->delta_angles[i];
}

// STAND-IN(playersim): no bob cycle or footstep events; the movement
// direction is not tracked.
void StandIn_FootstepEvent(PlayerMoveRecord *, PlayerMoveStep *, int, int) {}

// STAND-IN(playersim): the variables of jumping, declared here because the
// slide move reads player_push_enabled.
void StandIn_JumpDeclareDvars()
{
    jump_height =
        Dvar_DeclareFloat("jump_height", 39.0f, 0.0f, 1000.0f, 0x180, "The maximum height of a player's jump");
    jump_stepSize =
        Dvar_DeclareFloat("jump_stepSize", 18.0f, 0.0f, 64.0f, 0x180, "The maximum step up to the top of a jump arc");
    jump_slowdownEnable = Dvar_DeclareBool("jump_slowdownEnable", true, 0x180, "Slow player movement after jumping");
    jump_ladderPushVel =
        Dvar_DeclareFloat("jump_ladderPushVel", 128.0f, 0.0f, 1024.0f, 0x180, "The velocity of a jump off of a ladder");
    jump_spreadAdd = Dvar_DeclareFloat("jump_spreadAdd", 64.0f, 0.0f, 512.0f, 0x180,
                                       "The amount of spread scale to add as a side effect of jumping");
    player_push_enabled = Dvar_DeclareBool("player_push_enabled", true, 0x80,
                                           "pushes a player 1 inch along the trace normal if startsolid flag is set");
}
// STAND-IN(playersim): the mantle, dog and vehicle animation variables come with their parts.
void StandIn_NoDvars() {}
}  // namespace

constexpr BgMoveSeams bg_defaultMoveSeams = {
    StandIn_UpdateConditions,
    StandIn_FireAnimEvent,
    BG_UpdateAimSpreadScale,
    BG_UpdateAimDownSightButton,
    BG_UpdateAimDownSightFrac,
    BG_UpdateWeapon,
    BG_WeaponProcessChange,
    BG_ResetWeaponState,
    BG_PlayerInScopeOverlay,
    BG_PlayerClipAmmo,
    BG_PlayerWeaponBusy,
    BG_CanFireHeatWeapon,
    BG_TryResetWeaponState,
    BG_CancelAimDownSight,
    BG_HeldWeaponHasBayonet,
    BG_WeaponClipAmmo,
    BG_WeaponMoveParams,
    BG_WeaponCount,
    BG_WeaponItemInfo,
    BG_AmmoRoomForWeapon,
    BG_OwnsWeaponUsingSameAmmo,
    StandIn_JumpTryStart,
    StandIn_JumpClearJumpedFlag,
    StandIn_JumpComputeStepUp,
    StandIn_JumpHasPassedMaxHeight,
    StandIn_JumpCapStepUpVelocity,
    StandIn_PlayerHook,
    StandIn_JumpFrictionScale,
    StandIn_MantleClearHintFlags,
    StandIn_UpdateStance,
    StandIn_MoveStepHook,
    StandIn_ApplyViewAngles,
    BG_EyeBobOffsets,
    StandIn_MoveStepHook,
    StandIn_MoveStepHook,
    StandIn_MoveStepHook,
    StandIn_FootstepEvent,
    StandIn_MoveStepHook,
    StandIn_MoveStepHook,
    StandIn_JumpDeclareDvars,
    StandIn_NoDvars,
    StandIn_NoDvars,
    StandIn_NoDvars,
};

BgMoveSeams bg_moveSeams = bg_defaultMoveSeams;
