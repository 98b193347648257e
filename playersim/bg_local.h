// Inside the shared player simulation: the per-step record, the movement
// functions shared by its files, the records of the shared dvars and the
// seams through which movement calls the parts of the subsystem that are
// not built yet (stance, view, jumping, footsteps, weapons, animation,
// mantling, the weapon registry).
#pragma once

#include "playersim/playersim.h"
#include "universal/dvar.h"

// The scratch record of one movement step, cleared at its start.
struct PlayerMoveStep
{
    float forward[3];
    float right[3];
    float up[3];
    float frametime;  // seconds
    int32_t msec;     // 1..200
    int32_t walking;
    int32_t groundPlane;
    int32_t almostOnGround;
    TraceResult groundTrace;
    float impactSpeed;
    float previousOrigin[3];
    float previousVelocity[3];
};

// View heights of the stances.
constexpr int VIEWHEIGHT_STAND = 60;
constexpr int VIEWHEIGHT_CROUCH = 40;
constexpr int VIEWHEIGHT_LAST_STAND = 22;
constexpr int VIEWHEIGHT_PRONE = 11;
constexpr int VIEWHEIGHT_DEAD = 8;

constexpr int STANCE_STAND = 0;
constexpr int STANCE_PRONE = 1;
constexpr int STANCE_CROUCH = 2;

constexpr uint32_t PLAYER_SOLID_CONTENTS = 0x2008000;  // what a player's trace may start inside
constexpr int SURFACE_LADDER = 21;                     // the surface type that events of ladder steps and jumps carry

// The eye's bob sway along the view's right vector takes the yaw's sine and
// cosine alone while the view has no roll (true), or the whole right vector
// each time (false); the eye is the same.
extern bool bg_eyeRightFromYaw;

// The world callbacks of a move record's row; the empty row when out of range.
const PlayerMoveCallbacks *PM_Callbacks(uint8_t row);

// --- Traces, slides and ground (bg_slidemove.cpp) ------------------------------------

void PM_TraceBox(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                 const float maxs[3], const float end[3], int passEntityNum, int contentMask);
void PM_PlayerTrace(PlayerMoveRecord *pm, TraceResult *result, const float start[3], const float mins[3],
                    const float maxs[3], const float end[3], int passEntityNum, int contentMask);
bool PM_SlideAlongPlanes(PlayerMoveRecord *pm, PlayerMoveStep *step, bool gravity);
void PM_SlideWithSteps(PlayerMoveRecord *pm, PlayerMoveStep *step, bool gravity);
void PM_TraceGround(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_GatherCollision(PlayerCollisionList *list, const float start[3], const float mins[3], const float maxs[3],
                        const float end[3], int contentMask);
// Orders the slide's planes (order holds their indices into dots) by their
// dots, ascending, planes of equal dots in the order they came in.
void PM_StableSortPlanes(int order[], const float dots[], int count);
// The push-out of a stuck player, which nothing on this server calls: the
// probe pushes three spheres of the radius (their centres radius, maxs z / 2
// and maxs z - radius above the origin) in turn out of the collision list's
// pieces, the origin following each, and always answers 0; the push-out runs
// one probe of radius 15.001 and, when that moved the player farther than
// the radius, lifts him by a third and then two thirds of his height where
// the way from his old origin at that height is blocked.
int PM_UnstickProbe(PlayerMoveRecord *pm, float radius);
void PM_TryUnstick(PlayerMoveRecord *pm);

// --- Movement modes (bg_pmove_modes.cpp) -----------------------------------------------

void PM_MoveOnGround(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveInAir(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveInWater(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveOnLadder(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveNoclip(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveUfo(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_MoveSpectator(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_ApplyFriction(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_AccelerateToward(PlayerMoveRecord *pm, PlayerMoveStep *step, const float wishDir[3], float wishSpeed,
                         float accel);
float PM_StanceSpeedScale(const PlayerMoveRecord *pm);
void PM_ProjectVelocityOnPlane(const float velocity[3], const float normal[3], float out[3]);

// Leaves the ground: no ground entity, not walking, no ground plane.
inline void PM_ClearGround(PlayerNetState *ps, PlayerMoveStep *step)
{
    ps->groundEntityNum = ENTITYNUM_NONE;
    step->walking = 0;
    step->groundPlane = 0;
    step->almostOnGround = 0;
}

void PM_AdvanceSprint(PlayerMoveRecord *pm, PlayerMoveStep *step);
int BG_SprintTimeAtEnd(const PlayerNetState *ps);
int BG_SprintTimeLeft(const PlayerNetState *ps, int time);
void PM_UpdateMeleeCharge(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_ComputeMeleeCharge(PlayerNetState *ps, int *time, float velocity[2]);
// Clears the charge (flag, yaw, distance, time); with the launch proof on,
// caps the upward speed it may have built up.
void PM_EndMeleeCharge(PlayerNetState *ps);
// Checks the command's melee-charge target against the world: a target must
// stand along the claimed yaw, in sight, within the claimed distance.
// True while the held weapon fires and its definition freezes movement then.
bool PM_FiringFreezesMovement(const PlayerNetState *ps);
// How far (degrees) a client's melee-charge yaw may lie from the view yaw the
// server holds for the player.
constexpr float MELEE_CHARGE_MAX_YAW_OFFSET = 45.0f;
void PM_VerifyMeleeChargeTarget(PlayerMoveRecord *pm);

// --- Seams to the parts of the subsystem that are not built yet --------------------------

// What turning in place reads and writes of a client's animation record.
struct BgLegsTurnView
{
    float *legsYaw;
    int32_t *legsYawing;
    const float *torsoYaw;
    int32_t animTime;  // the level animation time
    // The length in milliseconds of the legs animation playing now.
    int (*legsAnimDuration)(int clientNum);
};

// What movement reads of a weapon definition.
struct WeaponMoveParams
{
    bool freezeMovementWhenFiring;
    float moveSpeedScale;
    float adsMoveSpeedScale;
    float sprintDurationScale;
};

// What the item rules read of a weapon definition.
struct WeaponItemInfo
{
    int32_t offhandClass;    // 1 frag, 2 smoke, 3 flash
    int32_t altWeaponIndex;  // 0 for none
    bool hasAmmoName;
    int32_t ammoIndex;
};

struct BgMoveSeams
{
    // Player animation.
    void (*updateConditions)(PlayerMoveRecord *pm);
    void (*fireAnimEvent)(PlayerNetState *ps, const char *event, bool forced);
    // Weapon state machine and registry.
    void (*updateAimSpreadScale)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*updateAimDownSightButton)(PlayerMoveRecord *pm);
    void (*updateAimDownSightFrac)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*updateWeapon)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*weaponProcessChange)(PlayerMoveRecord *pm);
    void (*resetWeaponState)(PlayerNetState *ps);
    bool (*playerInScopeOverlay)(const PlayerNetState *ps);
    int (*playerClipAmmo)(const PlayerNetState *ps);
    bool (*playerWeaponBusy)(const PlayerNetState *ps);
    bool (*canFireHeatWeapon)(const PlayerNetState *ps);
    bool (*tryResetWeaponState)(PlayerNetState *ps);
    void (*cancelAimDownSight)(PlayerNetState *ps);
    bool (*weaponHasBayonet)(const PlayerNetState *ps);
    int (*weaponClipAmmo)(const PlayerNetState *ps, int weaponIndex);
    // False when there is no such weapon definition.
    bool (*weaponMoveParams)(int weaponIndex, WeaponMoveParams *params);
    int (*weaponCount)();
    bool (*weaponItemInfo)(int weaponIndex, WeaponItemInfo *info);
    int (*ammoRoomForWeapon)(const PlayerNetState *ps, int weaponIndex);
    bool (*ownsWeaponUsingSameAmmo)(const PlayerNetState *ps, int weaponIndex);
    // Jumping.
    bool (*jumpTryStart)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*jumpClearJumpedFlag)(PlayerNetState *ps);
    bool (*jumpComputeStepUp)(PlayerNetState *ps, const float start[3], float *stepHeight);
    bool (*jumpHasPassedMaxHeight)(const PlayerNetState *ps);
    void (*jumpCapStepUpVelocity)(PlayerNetState *ps, const float originBeforeStep[3]);
    void (*jumpSlowOnLanding)(PlayerNetState *ps);
    float (*jumpFrictionScale)(PlayerNetState *ps);
    void (*mantleClearHintFlags)(PlayerNetState *ps);
    // Stance and view.
    void (*updateStance)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*smoothPronePitch)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*applyViewAngles)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    // The view bob of the eye: vertical and sideways offsets for the bob
    // cycle and speed, within bg_bobMax.
    void (*eyeBobOffsets)(const PlayerNetState *ps, float speed, float *vertical, float *horizontal);
    // Footsteps and legs.
    void (*updateScriptedAnim)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*updateFootsteps)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*computeMovementDir)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*footstepEvent)(PlayerMoveRecord *pm, PlayerMoveStep *step, int oldBobCycle, int newBobCycle);
    // Mantling.
    void (*mantleCheck)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    void (*mantleMove)(PlayerMoveRecord *pm, PlayerMoveStep *step);
    // Variables of the other parts, declared by BG_RegisterSharedDvars.
    void (*jumpDeclareDvars)();
    void (*mantleRegisterDvars)();
    void (*dogRegisterDvars)();
    void (*vehAnimRegisterDvars)();
    // The player animation runtime as legs, stance and mantling reach it.
    // 1 when the script started a legs animation for the movement type, 0
    // when it did not, -1 when the script has none for it.
    int (*animScriptAnimation)(PlayerNetState *ps, int stateType, int moveType, bool force);
    // The legs movement type the client's animation record holds; 64 for none.
    int (*clientMoveType)(const PlayerNetState *ps);
    // The hold time when a legs animation started, else -1.
    int (*playAnim)(PlayerNetState *ps, int animIndex, int bodyPart, int holdTime, bool setTimer, bool continuing,
                    bool force);
    // An animation event by its index: what the chosen command returned, or -1.
    int (*fireAnimEventIndex)(PlayerNetState *ps, int event, bool continuing, bool force);
    // The turn-in-place fields of the client's animation record; false
    // when the client has none.
    bool (*legsTurnView)(int clientNum, BgLegsTurnView *view);
};
extern BgMoveSeams bg_moveSeams;
// The seams as the subsystem starts with them (tests put them back).
extern const BgMoveSeams bg_defaultMoveSeams;

// --- Shared dvars ------------------------------------------------------------------

extern const DvarRecord *bg_viewKickRandom;
extern const DvarRecord *player_view_pitch_up;
extern const DvarRecord *player_view_pitch_down;
extern const DvarRecord *player_lean_shift_left;
extern const DvarRecord *player_lean_shift_right;
extern const DvarRecord *player_lean_shift_crouch_left;
extern const DvarRecord *player_lean_shift_crouch_right;
extern const DvarRecord *player_lean_rotate_left;
extern const DvarRecord *player_lean_rotate_right;
extern const DvarRecord *player_lean_rotate_crouch_left;
extern const DvarRecord *player_lean_rotate_crouch_right;
extern const DvarRecord *bg_ladder_yawcap;
extern const DvarRecord *bg_fallDamageMinHeight;
extern const DvarRecord *bg_fallDamageMaxHeight;
extern const DvarRecord *inertiaMax;
extern const DvarRecord *inertiaDebug;
extern const DvarRecord *inertiaAngle;
extern const DvarRecord *friction;
extern const DvarRecord *stopspeed;
extern const DvarRecord *cg_ufo_scaler;
extern const DvarRecord *bg_swingSpeed;
extern const DvarRecord *bg_legYawTolerance;
extern const DvarRecord *bg_bobAmplitudeSprinting;
extern const DvarRecord *bg_bobAmplitudeStanding;
extern const DvarRecord *bg_bobAmplitudeDucked;
extern const DvarRecord *bg_bobAmplitudeProne;
extern const DvarRecord *bg_bobMax;
extern const DvarRecord *bg_aimSpreadMoveSpeedThreshold;
extern const DvarRecord *player_breath_hold_time;
extern const DvarRecord *player_breath_gasp_time;
extern const DvarRecord *player_breath_fire_delay;
extern const DvarRecord *player_breath_gasp_scale;
extern const DvarRecord *player_breath_hold_lerp;
extern const DvarRecord *player_breath_gasp_lerp;
extern const DvarRecord *player_breath_snd_lerp;
extern const DvarRecord *player_breath_snd_delay;
extern const DvarRecord *player_scopeExitOnDamage;
extern const DvarRecord *player_adsExitDelay;
extern const DvarRecord *player_move_factor_on_torso;
extern const DvarRecord *player_debugHealth;
extern const DvarRecord *player_sustainAmmo;
extern const DvarRecord *player_clipSizeMultiplier;
extern const DvarRecord *player_lastStandBleedoutTime;
extern const DvarRecord *player_lastStandHealthOverlayTime;
extern const DvarRecord *player_reviveTriggerRadius;
extern const DvarRecord *player_reviveXP;
extern const DvarRecord *player_revivePlayerListCycleTime;
extern const DvarRecord *player_runbkThreshhold;
extern const DvarRecord *player_runThreshhold;
extern const DvarRecord *player_sprintThreshhold;
extern const DvarRecord *player_moveThreshhold;
extern const DvarRecord *player_footstepsThreshhold;
extern const DvarRecord *player_waterSpeedScale;
extern const DvarRecord *player_strafeSpeedScale;
extern const DvarRecord *player_backSpeedScale;
extern const DvarRecord *player_strafeAnimCosAngle;
extern const DvarRecord *player_spectateSpeedScale;
extern const DvarRecord *player_sprintForwardMinimum;
extern const DvarRecord *player_sprintSpeedScale;
extern const DvarRecord *player_sprintUnlimited;
extern const DvarRecord *player_sprintTime;
extern const DvarRecord *player_sprintMinTime;
extern const DvarRecord *player_sprintRechargePause;
extern const DvarRecord *player_sprintStrafeSpeedScale;
extern const DvarRecord *player_sprintCameraBob;
extern const DvarRecord *player_turnAnims;
extern const DvarRecord *player_bayonetLaunchProof;
extern const DvarRecord *player_bayonetLaunchDebugging;
extern const DvarRecord *player_bayonetLaunchZCap;
extern const DvarRecord *player_dmgtimer_minScale;
extern const DvarRecord *player_dmgtimer_stumbleTime;
extern const DvarRecord *player_dmgtimer_flinchTime;
extern const DvarRecord *bg_shock_soundLoop;
extern const DvarRecord *bg_shock_soundLoopSilent;
extern const DvarRecord *bg_shock_soundEnd;
extern const DvarRecord *bg_shock_soundEndAbort;
extern const DvarRecord *bg_shock_screenType;
extern const DvarRecord *bg_shock_screenBlurBlendTime;
extern const DvarRecord *bg_shock_screenBlurBlendFadeTime;
extern const DvarRecord *bg_shock_screenFlashWhiteFadeTime;
extern const DvarRecord *bg_shock_screenFlashShotFadeTime;
extern const DvarRecord *bg_shock_viewKickPeriod;
extern const DvarRecord *bg_shock_viewKickRadius;
extern const DvarRecord *bg_shock_viewKickFadeTime;
extern const DvarRecord *bg_shock_sound;
extern const DvarRecord *bg_shock_soundFadeInTime;
extern const DvarRecord *bg_shock_soundFadeOutTime;
extern const DvarRecord *bg_shock_soundLoopFadeTime;
extern const DvarRecord *bg_shock_soundLoopEndDelay;
extern const DvarRecord *bg_shock_soundRoomType;
extern const DvarRecord *bg_shock_soundDryLevel;
extern const DvarRecord *bg_shock_soundWetLevel;
extern const DvarRecord *bg_shock_soundModEndDelay;
extern const DvarRecord *bg_shock_lookControl;
extern const DvarRecord *bg_shock_lookControl_maxpitchspeed;
extern const DvarRecord *bg_shock_lookControl_maxyawspeed;
extern const DvarRecord *bg_shock_lookControl_mousesensitivityscale;
extern const DvarRecord *bg_shock_lookControl_fadeTime;
extern const DvarRecord *bg_shock_movement;
extern const DvarRecord *player_meleeChargeFriction;
extern const DvarRecord *player_bayonetTargetDist;
extern const DvarRecord *player_burstFireCooldown;
extern const DvarRecord *player_AimBlend_Back_Low;
extern const DvarRecord *player_AimBlend_Back_Mid;
extern const DvarRecord *player_AimBlend_Back_Up;
extern const DvarRecord *player_AimBlend_Neck;
extern const DvarRecord *player_AimBlend_Head;
extern const DvarRecord *player_AimBlend_Shoulder;
extern const DvarRecord *dog_MeleeDamage;
extern const DvarRecord *vehicle_perk_boost_duration_seconds;
extern const DvarRecord *bg_disableWeaponPlantingInWater;
extern const DvarRecord *bg_plantInWaterDepth;
extern const DvarRecord *bg_bugfixStandingButLooksCrouched;
extern const DvarRecord *perk_weapSpreadMultiplier;
extern const DvarRecord *perk_weapReloadMultiplier;
extern const DvarRecord *perk_extraBreath;
extern const DvarRecord *perk_sprintMultiplier;
extern const DvarRecord *perk_turretRotSpeedMultiplier;
extern const DvarRecord *perk_altMeleeLerpTime;
extern const DvarRecord *perk_altMeleeDamage;
extern const DvarRecord *jump_height;
extern const DvarRecord *jump_stepSize;
extern const DvarRecord *jump_slowdownEnable;
extern const DvarRecord *jump_ladderPushVel;
extern const DvarRecord *jump_spreadAdd;
extern const DvarRecord *player_push_enabled;
extern const DvarRecord *wind_global_vector;
extern const DvarRecord *wind_global_low_altitude;
extern const DvarRecord *wind_global_hi_altitude;
extern const DvarRecord *wind_global_low_strength_percent;
extern const DvarRecord *wind_leaf_scale;
extern const DvarRecord *wind_grass_gustinterval;
extern const DvarRecord *wind_grass_scale;
extern const DvarRecord *wind_grass_tension;
extern const DvarRecord *wind_grass_gust_speed;
extern const DvarRecord *wind_grass_gust_radius;
extern const DvarRecord *wind_grass_gust_strength;
extern const DvarRecord *wind_grass_gust_distance;
extern const DvarRecord *wind_debug_display;

// --- Weapons as movement reaches them (playersim/weapons/) -------------------------------

bool BG_HeldWeaponHasBayonet(const PlayerNetState *ps);
int BG_WeaponClipAmmo(const PlayerNetState *ps, int weaponIndex);
bool BG_WeaponMoveParams(int weaponIndex, WeaponMoveParams *params);
int BG_WeaponCount();
bool BG_WeaponItemInfo(int weaponIndex, WeaponItemInfo *info);
// The view bob of the eye for the bob cycle and speed, within bg_bobMax.
void BG_EyeBobOffsets(const PlayerNetState *ps, float speed, float *vertical, float *horizontal);
// Slot 0 of the weapon table and of every pool becomes the default
// definition, every pool count 1 and the item entries 1..4095 are cleared.
void BG_ResetWeaponPools(WeaponDef *defaultDef);

// --- Jumping, stance, view angles, footsteps and mantling ---------------------------------

// Jumping (bg_jump.cpp).
bool Jump_TryStart(PlayerMoveRecord *pm, PlayerMoveStep *step);
void Jump_ClearJumpedFlag(PlayerNetState *ps);
bool Jump_ComputeStepUp(PlayerNetState *ps, const float start[3], float *stepHeight);
bool Jump_HasPassedMaxHeight(const PlayerNetState *ps);
void Jump_CapStepUpVelocity(PlayerNetState *ps, const float originBeforeStep[3]);
void Jump_SlowOnLanding(PlayerNetState *ps);
float Jump_FrictionScale(PlayerNetState *ps);
void Jump_BeginLandingSlowdown(PlayerNetState *ps);
void Jump_DeclareDvars();

// Stance and view height (bg_stance.cpp).
void PM_UpdateStance(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_LerpViewHeight(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_SmoothPronePitch(PlayerMoveRecord *pm, PlayerMoveStep *step);
bool PM_CanGoProne(PlayerMoveRecord *pm);
// The eye height of a transition curve at a percentage (0..100) of it.
float PM_ViewHeightCurveValue(int lerpTarget, bool down, int percent);

// View angles and lean (bg_view.cpp).
void PM_ApplyViewAngles(PlayerNetState *ps, float msec, InputCommand *cmd, uint8_t callbackRow);
void PM_ApplyViewAnglesStep(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_AdjustLean(PlayerNetState *ps, float msec, const InputCommand *cmd, uint8_t callbackRow);
void PM_ClampViewToRange(PlayerNetState *ps);

// Footsteps, bob cycle and legs (bg_footsteps.cpp).
// The definition of the held weapon; the default definition for an index
// outside the registry; null before any weapon exists.
const WeaponDef *PM_HeldWeaponDef(const PlayerNetState *ps);
void PM_UpdateFootsteps(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_SetMoveAnim(PlayerMoveRecord *pm, bool walk, int stanceRow, bool sprint);
void PM_SetIdleAnim(PlayerMoveRecord *pm, int stance, bool flinchAllowed);
void PM_FootstepEvent(PlayerMoveRecord *pm, PlayerMoveStep *step, int oldBobCycle, int newBobCycle,
                      bool footstepsAllowed);
// The step move's footfall: its caller has already checked that footsteps are audible.
void PM_StepFootstepEvent(PlayerMoveRecord *pm, PlayerMoveStep *step, int oldBobCycle, int newBobCycle);
void PM_ComputeMovementDir(PlayerMoveRecord *pm, PlayerMoveStep *step);
void PM_UpdateScriptedAnim(PlayerMoveRecord *pm);
void PM_UpdateScriptedAnimStep(PlayerMoveRecord *pm, PlayerMoveStep *step);

// Mantling (bg_mantle.cpp).
void Mantle_RegisterDvars();
void Mantle_Check(PlayerMoveRecord *pm, PlayerMoveStep *step);
void Mantle_MoveStep(PlayerMoveRecord *pm, PlayerMoveStep *step);
void Mantle_Move(PlayerMoveRecord *pm, PlayerNetState *ps, PlayerMoveStep *step);
void Mantle_CapViewYaw(PlayerNetState *ps);
void Mantle_ClearHintFlags(PlayerNetState *ps);
extern const DvarRecord *mantle_enable;
extern const DvarRecord *mantle_debug;
extern const DvarRecord *mantle_check_range;
extern const DvarRecord *mantle_check_radius;
extern const DvarRecord *mantle_check_angle;
extern const DvarRecord *mantle_view_yawcap;
extern const DvarRecord *prone_bipod_enable;

// --- Player animation (bg_animscript.cpp, bg_animrt.cpp, bg_animtree.cpp, bg_dog.cpp, bg_vehicleanim.cpp) ---

// The script engine's anim-tree services as the player animation set-up
// reaches them: a reference to an animation of a tree (its slot receives
// the animation index in the low 16 bits when the trees load), the load of
// every referenced tree, the lookup of a loaded tree, and the end of the
// load pass.
struct BgAnimTreeServices
{
    void (*addAnimReference)(const char *treeName, const char *animName, uint32_t *slot, int user);
    void (*loadAnimTrees)(XAllocFn allocator, int user);
    XAnimSet *(*findAnimTree)(const char *treeName);
    void (*endLoadPass)();
};
extern BgAnimTreeServices bg_animTreeServices;
extern const BgAnimTreeServices bg_defaultAnimTreeServices;

// A client's record of the animation data, whose conditions the condition
// calls write; null before the data exists and for a number that is no
// client's.
ClientAnimInfo *BG_ClientAnimRecord(int clientNum);
// The value of a bit-set condition holding only bit: none for a bit outside
// 0 to 63.
inline uint64_t BG_AnimConditionBit(int bit) { return bit >= 0 && bit < 64 ? uint64_t{1} << bit : 0; }

// The default animation seams of movement: the condition refresh of every
// step and the events that movement and weapons fire by name.
void BG_MoveSeamUpdateConditions(PlayerMoveRecord *pm);
void BG_MoveSeamFireAnimEvent(PlayerNetState *ps, const char *event, bool forced);
// The legs movement type of the player's animation record; 64 for none.
int BG_MoveSeamClientMoveType(const PlayerNetState *ps);
// The turn-in-place view of the client's animation record; false before
// the animation data exists.
bool BG_MoveSeamLegsTurnView(int clientNum, BgLegsTurnView *view);
