// Shared player simulation: player movement, the shared game variables and
// perks, trajectories, the player event ring and entity state, item rules,
// shellshock records and wind.
#pragma once

#include "collision/collision.h"
#include "network/msg.h"
#include "network/net_records.h"
#include "physics/physics.h"
#include "universal/base.h"
#include "universal/com_string.h"

struct BgAnimData;
struct DvarRecord;
struct gentity;
struct WeaponDef;

// The game module's pointer to the shared player-animation data.
extern BgAnimData *bgs;

void BG_ReloadWeaponAssets();
// Re-assigns the ammunition and clip pools of every loaded weapon.
void BG_RefreshWeaponAmmoPools();
void BG_ResetEventGlobals();

// --- Movement types and flags ------------------------------------------------------

enum PlayerMoveType : int32_t
{
    MOVE_NORMAL = 0,
    MOVE_LINKED = 1,
    MOVE_NOCLIP = 2,
    MOVE_UFO = 3,
    MOVE_SPECTATOR = 4,
    MOVE_INTERMISSION = 5,
    MOVE_LAST_STAND = 6,
    MOVE_LAST_STAND_LINKED = 7,
    MOVE_DEAD = 8,
    MOVE_DEAD_LINKED = 9,
};

constexpr int32_t PMF_PRONE = 0x1;
constexpr int32_t PMF_CROUCHED = 0x2;
constexpr int32_t PMF_MANTLING = 0x4;
constexpr int32_t PMF_ON_LADDER = 0x8;
constexpr int32_t PMF_AIMING = 0x10;
constexpr int32_t PMF_MOVING_BACK = 0x20;
constexpr int32_t PMF_AIM_WALK = 0x40;
constexpr int32_t PMF_LANDING_TIMER = 0x80;
constexpr int32_t PMF_KNOCKBACK_TIMER = 0x100;
constexpr int32_t PMF_PRONE_AIM_HOLD = 0x200;
constexpr int32_t PMF_RESPAWN_HOLD = 0x400;
constexpr int32_t PMF_FROZEN = 0x800;
constexpr int32_t PMF_STANCE_BLOCKED = 0x1000;
constexpr int32_t PMF_LADDER_RELEASED = 0x2000;
constexpr int32_t PMF_JUMPED = 0x4000;
constexpr int32_t PMF_SPRINTING = 0x8000;
constexpr int32_t PMF_SHELLSHOCKED = 0x10000;
constexpr int32_t PMF_MELEE_CHARGE = 0x20000;
constexpr int32_t PMF_NO_SPRINT = 0x40000;
constexpr int32_t PMF_NO_JUMP = 0x80000;
constexpr int32_t PMF_SCRIPTED_ANIM = 0x100000;
constexpr int32_t PMF_TIMER_UNTIL_WORLD = 0x200000;

// Command buttons read by movement.
constexpr int32_t BUTTON_ATTACK = 0x1;
constexpr int32_t BUTTON_SPRINT = 0x2;
constexpr int32_t BUTTON_MELEE = 0x4;
constexpr int32_t BUTTON_LEAN_LEFT = 0x40;
constexpr int32_t BUTTON_LEAN_RIGHT = 0x80;
constexpr int32_t BUTTON_PRONE = 0x100;
constexpr int32_t BUTTON_CROUCH = 0x200;
constexpr int32_t BUTTON_JUMP = 0x400;
constexpr int32_t BUTTON_ADS = 0x800;
constexpr int32_t BUTTON_NO_STANCE_EVENT = 0x1000;
constexpr int32_t BUTTON_HOLD_BREATH = 0x2000;
constexpr int32_t BUTTON_NIGHTVISION = 0x40000;
constexpr int32_t BUTTON_RESTRICTED = 0x8000000;

// Weapon states read by movement.
constexpr int32_t WEAPSTATE_FIRING = 5;
constexpr int32_t WEAPSTATE_DEPLOYING = 26;
constexpr int32_t WEAPSTATE_DEPLOYED = 27;

// Surface flags of trace results read by movement.
constexpr int32_t SURF_NODAMAGE = 0x1;
constexpr int32_t SURF_SLICK = 0x2;
constexpr int32_t SURF_LADDER = 0x8;
constexpr int32_t SURF_NOSTEPS = 0x2000;

constexpr int MAX_TOUCH_ENTITIES = 32;
constexpr int PLAYER_COLLISION_LIST_SIZE = 200;

// --- The move record and the world callbacks ---------------------------------------

using PlayerCollisionList = colgeom_visitor_inlined_t<PLAYER_COLLISION_LIST_SIZE>;

// What the game hands the movement for one command.  The game clears every
// field from touchCount up to collisionList before each command and keeps the
// collision list for the client's whole stay.
struct PlayerMoveRecord
{
    PlayerNetState *playerState;
    InputCommand command;
    InputCommand previousCommand;
    uint32_t traceMask;
    int32_t touchCount;
    int32_t touchEntities[MAX_TOUCH_ENTITIES];
    float mins[3];
    float maxs[3];
    float horizontalSpeed;
    int32_t proneChanged;
    bool mantleStarted;
    float mantleEndOrigin[3];
    int32_t mantleDuration;
    int32_t stepChangeTime;
    float stepChange;
    int32_t vehicleAnimRequest;
    uint8_t callbackRow;
    int32_t vehicleInputContext;
    PlayerCollisionList collisionList;
};

// The world as movement reaches it: row 1 is the game's, row 0 stays empty.
struct PlayerMoveCallbacks
{
    void (*trace)(TraceResult *result, const float start[3], const float mins[3], const float maxs[3],
                  const float end[3], int passEntityNum, int contentMask, const TraceListEntry *list, int listCount);
    float (*waterHeight)(const float point[3]);  // -32768 where there is no water
    void (*eventHook)(int clientNum, int event);
    bool (*entityOrigin)(int ignored, int entityNum, float origin[3]);
    uint16_t (*vehicleAnimIndex)(int ignored, int entityNum);
    void (*linkToTag)(gentity *ent, gentity *parent, uint32_t tag);
    int (*seatWeapon)(const PlayerNetState *ps);
    void (*vehicleInput)(int context, int vehicleEntityNum, const InputCommand *command);
    bool (*entityIsNotClient)(int ignored, int entityNum);
};
extern PlayerMoveCallbacks bg_playerMoveCallbacks[2];

// Advances the player state by one command, in steps of at most 66 ms.
void BG_RunPlayerMove(PlayerMoveRecord *pm);

// On a ladder: 0 within 500 ms of a jump, else the vertical speed; elsewhere
// the horizontal speed.
float BG_PlayerHorizontalSpeed(const PlayerNetState *ps, int time);

// --- Shared variables and perks ---------------------------------------------------------

constexpr int PERK_COUNT = 30;
constexpr int PERK_NONE = 30;
constexpr int PERK_ROF = 4;
constexpr int PERK_LONGERSPRINT = 10;

void BG_RegisterSharedDvars();
// Shared variables the game's client think reads: the damage view kick and
// the drowning rules.
extern const DvarRecord *bg_viewKickScale;
extern const DvarRecord *bg_viewKickMax;
extern const DvarRecord *bg_viewKickMin;
extern const DvarRecord *player_swimTime;
extern const DvarRecord *player_swimDamage;
extern const DvarRecord *player_swimDamagerInterval;
// The foliage sound rules of moving players, which moving actors share.
extern const DvarRecord *bg_foliagesnd_minspeed;
extern const DvarRecord *bg_foliagesnd_maxspeed;
extern const DvarRecord *bg_foliagesnd_slowinterval;
extern const DvarRecord *bg_foliagesnd_fastinterval;
extern const DvarRecord *bg_foliagesnd_resetinterval;
// The fastest a grenade may move and still be thrown back (the use list's limit).
extern const DvarRecord *bg_maxGrenadeIndicatorSpeed;
// The damage timer a hit adds per point of damage and its longest time
// (the game's finishplayerdamage fills it, the movement reads it).
extern const DvarRecord *player_dmgtimer_timePerPoint;
extern const DvarRecord *player_dmgtimer_maxTime;
// Shared variables the game's client and combat code read: the prone yaw
// cap of the view-angle setter and the grenade perks.
extern const DvarRecord *bg_prone_yawcap;
// The reach of a player's melee (the server's melee traces use them too).
extern const DvarRecord *player_meleeRange;
extern const DvarRecord *player_meleeWidth;
extern const DvarRecord *player_meleeHeight;
extern const DvarRecord *player_bayonetRange;
extern const DvarRecord *perk_grenadeDeath;
extern const DvarRecord *perk_grenadeTossBackTimer;
// Shared variables the game's bullets read: the least distance between two
// impacts of one bullet that makes a second effect, and the depth scale of
// the bullet penetration perk.
extern const DvarRecord *bullet_penetrationMinFxDist;
extern const DvarRecord *perk_bulletPenetrationMultiplier;
// The fire-time scale of the rate-of-fire perk (turrets read it too).
extern const DvarRecord *perk_weapRateMultiplier;
// Shared variables the vehicles read: the heat and reload scales of the
// vehicle perks, whether a driven turret follows the view, the drive controls'
// mode and whether a mantling player is pushed by a vehicle.
extern const DvarRecord *perk_overheatReduction;
extern const DvarRecord *perk_vehicleReloadReduction;
extern const DvarRecord *vehLockTurretToPlayerView;
extern const DvarRecord *vehControlMode;
extern const DvarRecord *vehicle_push_during_mantle;
// The friendly-fire rule ("scr_team_fftype") that the server information shows.
extern const DvarRecord *scr_team_fftype;
void BG_RegisterPerkDvars();
// The perk's index (its bit in a perk mask), ignoring letter case; 30 when the
// name is null or unknown.
int BG_LookupPerkIndex(const char *name);
const char *BG_PerkName(int index);

// --- Trajectories, events and the player entity -----------------------------------

enum TrajectoryType : int32_t
{
    TR_STATIONARY = 0,
    TR_INTERPOLATE = 1,
    TR_LINEAR = 2,
    TR_LINEAR_STOP = 3,
    TR_SINE = 4,
    TR_GRAVITY = 5,
    TR_ACCELERATE = 6,
    TR_DECELERATE = 7,
};

#include "playersim/bg_events.h"

void BG_EvaluateTrajectory(const Trajectory *tr, int time, float result[3]);
void BG_EvaluateTrajectoryDelta(const Trajectory *tr, int time, float result[3]);
// Appends an event to the player's four-entry ring; event 0 is ignored.
void BG_QueuePlayerEventWithParm(int event, int parm, PlayerNetState *ps);
// The label of an entity type, "Event <name> (<n>)" for event types, and
// "unknown" for values outside both tables.
const char *BG_EventName(int eType);
void BG_EntityStateFromPlayerState(PlayerNetState *ps, EntityNetState *es, int snap, uint8_t callbackRow);
void BG_PlayerStateToEntityFlags(const PlayerNetState *ps, EntityNetState *es);
void BG_PlayerStateToProneAngles(const PlayerNetState *ps, EntityNetState *es);

// --- Player helpers, items and config-string categories ----------------------------

// 0 standing, 1 prone, 2 crouched, from the view height target.
int BG_GetPlayerStance(const PlayerNetState *ps);
int BG_GetViewHeightLerpTime(const PlayerNetState *ps, int lerpTarget, int lerpDown);
void PM_ClipVelocity(const float velocity[3], const float normal[3], float out[3]);
void PM_AddTouchEntity(PlayerMoveRecord *pm, int entityNum);
bool BG_TestProneSpace(int passEntityNum, const float origin[3], float halfWidth, float height, float yaw,
                       float *torsoPitch, float *waistPitch, bool alreadyProne, bool onGround, bool groundWalkable,
                       uint8_t callbackRow, int checkKind, float feetDistance);
int PM_GroundSurfaceType(const PlayerNetState *ps, int surfaceFlags);
bool PM_FootstepsAudible(const PlayerMoveRecord *pm);
int BG_GetMaxSprintTime(const PlayerNetState *ps);
// True while the player sprints: a sprint has started and not ended since.
bool BG_PlayerIsSprinting(const PlayerNetState *ps);
bool G_ClientHasPendingTimer(const PlayerNetState *ps);
void PM_StartMeleeCharge(PlayerMoveRecord *pm);
void PM_SetProneAimHold(PlayerNetState *ps);
void BG_PlayerEyePosition(const PlayerNetState *ps, float result[3], int time);
void BG_PlayerViewAngleVectors(const PlayerNetState *ps, float forward[3], float right[3], float up[3]);

constexpr int ITEM_TABLE_SIZE = 4096;
extern int32_t bg_itemTable[ITEM_TABLE_SIZE];
int BG_WeaponItemEntry(int weaponIndex, int modelVariant);
int BG_WeaponItemEntryByName(const char *weaponName, int modelVariant);
bool BG_PlayerWithinItemReach(const PlayerNetState *ps, const EntityNetState *item, int time);
bool BG_CanItemBeGrabbed(const EntityNetState *item, const PlayerNetState *ps, bool touched);
// Smoke-class offhands only with secondary offhand 0, flash-class ones only
// with 1; any other weapon always.
bool BG_ItemTeamAllowsPickup(const WeaponDef *weapDef, const PlayerNetState *ps);
bool BG_PlayerHasRoomForAllAmmoTypesOfEnt(const EntityNetState *item, const PlayerNetState *ps);

bool BG_TestProneSpaceChecked(int passEntityNum, const float origin[3], float halfWidth, float height, float yaw,
                              float *torsoPitch, float *waistPitch, uint8_t alreadyProne, uint8_t onGround,
                              uint8_t groundWalkable, uint8_t callbackRow, uint8_t checkKind, float feetDistance);

bool BG_PointInGridCell(const float point[3], int shiftXY, int shiftZ, const float centre[3]);
bool BG_PointSumInGridCell(const float a[3], const float b[3], int shiftXY, int shiftZ, const float centre[3]);
bool BG_ValueInGridSpan(float value, int shift, float centre);
void BG_ClampPointToGridCell(const float point[3], int shiftXY, int shiftZ, const float centre[3], float out[3]);
bool BG_EntityTracesAgainstModel(const EntityNetState *es);
int BG_TeamFriendlyFireType();
void BG_HudElemFadeColor(const hudelem *elem, int time, HudElemColor *result);

const char *BG_ConfigStringCategoryName(int index);
int BG_ConfigStringCategoryIndex(int index);
bool BG_IsConfigStringCategoryStart(int index);
void BG_ValidateCategorySize(int category, int size);

float BG_DamageTimerSpeedScale(int damageTimer);
int BG_StanceMoveTableLookup(int row, int kind);
float BG_ViewBobRate(int stanceRow, float speed, float divisor, int column, bool sprinting);
void BG_BendDirectionTowards(const float normal[3], const float preferred[3], float result[3]);

// --- Shellshock -------------------------------------------------------------------

constexpr int SHELLSHOCK_COUNT = 16;

struct ShellshockParams
{
    int32_t screenBlurFadeTime;
    int32_t screenBlurBlendTime;
    int32_t screenFlashWhiteFadeTime;
    int32_t screenFlashShotFadeTime;
    int32_t screenType;
    int32_t screenFixedTime;
    float viewKickRate;
    float viewKickRadius;
    uint8_t soundEnabled;
    char soundLoop[64];
    char soundLoopSilent[64];
    char soundEnd[64];
    char soundEndAbort[64];
    int32_t soundFadeInTime;
    int32_t soundFadeOutTime;
    float soundDryLevel;
    float soundWetLevel;
    char soundRoomType[64];
    float channelVolumes[64];
    int32_t soundModEndDelay;
    int32_t soundLoopFadeTime;
    int32_t soundLoopEndDelay;
    uint8_t lookControl;
    int32_t lookControlFadeTime;
    float lookControlMouseScale;
    float lookControlMaxPitchSpeed;
    float lookControlMaxYawSpeed;
    uint8_t movement;
};

// The record of a shock index; out-of-range indices give record 0.
ShellshockParams *BG_ShellshockRecord(int index);
int BG_LoadShellshockFile(const char *name);
void BG_ParseShellshockParams(ShellshockParams *params);
int BG_SaveShellshockFile(const char *name);
void BG_RegisterShockVolumeDvars();

// --- Wind -------------------------------------------------------------------------

constexpr int WIND_SAMPLE_COUNT = 16;

void BG_RegisterWindDvars();
void BG_WindSampleVector(int sampleIndex, float result[3]);
void BG_GetGlobalWindVector(float result[3]);
void BG_InitWindSamples(int seed, int time);

// --- Jumping, stance, mantling and the legs as the game reaches them ------------------------

struct XAnimSet;
struct DObj;

// Turns and moves bone 0 of a player's skeleton by the controller angles and
// offset of his animation record; nothing when both are zero.
void BG_ApplyPlayerControllerAngles(const float angles[3], const float offset[3], DObj *dobj, const uint32_t *bones);

constexpr int BG_MAX_CLIENTS = 64;  // client slots

// What movement keeps of a player beside the networked player state.
struct PlayerMoveSideState
{
    int32_t scriptedAnimEndTime;  // command time the scripted animation ends; 0 when none runs
    float deathViewYaw;           // the game sets 999; the first dead step fixes it
    uint8_t mountAvailable;       // a weapon mount is offered at mountOrigin, facing mountYaw
    float mountOrigin[3];
    float mountYaw;
    int32_t legsTurnState;    // 0, or the turn-in-place movement type 14 (right) or 15 (left)
    int32_t legsTurnEndTime;  // animation time the turn animation ends; 0 for none
};
// The side state of a client number; numbers outside 0..63 share one scratch record.
PlayerMoveSideState *BG_PlayerSideState(int clientNum);
// Clears what movement keeps of a client slot (its side state and the
// needs-revive flag) for the next player who takes it; the server calls it
// when a connection takes the slot.
void BG_ResetClientSlot(int clientNum);
// The per-client flag of the script method "needsrevive": a prone player
// who needs a revive keeps his view free of the prone body's limits.
void BG_SetClientNeedsRevive(int clientNum, bool needsRevive);
bool BG_ClientNeedsRevive(int clientNum);

// Appends an event with parameter 0 to the player's event ring.
void BG_QueuePlayerEvent(PlayerNetState *ps, int event);

// Builds the "PLAYER_MANTLE" animation set once with the allocator; checks
// the root motion of every climb and over animation (drop error on a mismatch).
void Mantle_BuildAnimTree(void *(*alloc)(int size));
void Mantle_ClearAnimTree();
const XAnimSet *Mantle_AnimSet();
// True while a mantle other than the two lowest keeps the weapon away.
bool Mantle_HidesWeapon(const PlayerNetState *ps);
// The climb's root motion from its start to the time (ms), turned to the climb's yaw.
void Mantle_GetAnimDelta(const MantleState *mantle, int time, float result[3]);
// True when the weapon and movement state allow starting a use action.
bool BG_CanStartReviveOrUse(const PlayerNetState *ps);
// Makes entry index of the set a leaf bound to the named animation.
void BG_CreateAnimLeaf(XAnimSet *set, int index, const char *name);

#include "playersim/bg_weapons.h"

// --- Player and dog animation -------------------------------------------------------------
#include "playersim/bg_anim.h"
