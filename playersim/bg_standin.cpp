// STAND-IN(playersim): the parts of the player simulation not built yet: the player animation runtime and the dog and vehicle animation variables, reached through the seams of bg_moveSeams.
#include "playersim/bg_local.h"

#include "universal/com_math.h"

#include <cmath>

BgAnimData *bgs = nullptr;

// STAND-IN(playersim): the animation data comes later.
void BG_ResetEventGlobals() {}

// STAND-IN(playersim): no animation script runs: conditions go nowhere.
void BG_StoreClientAnimCondition(int, int, int) {}

namespace
{
// STAND-IN(playersim): no animation script runs: conditions and events go nowhere.
void StandIn_UpdateConditions(PlayerNetState *) {}
// STAND-IN(playersim):
void StandIn_FireAnimEvent(PlayerNetState *, const char *, bool) {}

// STAND-IN(playersim): the player animation runtime: the script has no
// animation for any movement type and no event plays.
int StandIn_AnimScriptAnimation(PlayerNetState *, int, int, bool) { return -1; }
// STAND-IN(playersim): no legs movement type is recorded.
int StandIn_ClientMoveType(const PlayerNetState *) { return 64; }
// STAND-IN(playersim): no animation starts.
int StandIn_PlayAnim(PlayerNetState *, int, int, int, bool, bool, bool) { return -1; }
// STAND-IN(playersim): no event plays.
int StandIn_FireAnimEventIndex(PlayerNetState *, int, bool, bool) { return -1; }
// STAND-IN(playersim): no client has an animation record to turn its legs in.
bool StandIn_LegsTurnView(int, BgLegsTurnView *) { return false; }
// STAND-IN(playersim): the dog and vehicle animation variables come with their parts.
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
    Jump_TryStart,
    Jump_ClearJumpedFlag,
    Jump_ComputeStepUp,
    Jump_HasPassedMaxHeight,
    Jump_CapStepUpVelocity,
    Jump_SlowOnLanding,
    Jump_FrictionScale,
    Mantle_ClearHintFlags,
    PM_UpdateStance,
    PM_SmoothPronePitch,
    PM_ApplyViewAnglesStep,
    BG_EyeBobOffsets,
    PM_UpdateScriptedAnimStep,
    PM_UpdateFootsteps,
    PM_ComputeMovementDir,
    PM_StepFootstepEvent,
    Mantle_Check,
    Mantle_MoveStep,
    Jump_DeclareDvars,
    Mantle_RegisterDvars,
    StandIn_NoDvars,
    StandIn_NoDvars,
    StandIn_AnimScriptAnimation,
    StandIn_ClientMoveType,
    StandIn_PlayAnim,
    StandIn_FireAnimEventIndex,
    StandIn_LegsTurnView,
};

BgMoveSeams bg_moveSeams = bg_defaultMoveSeams;
