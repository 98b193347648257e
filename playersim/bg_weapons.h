// Weapons of the shared player simulation: weapon definitions and weapon
// files, the weapon registry and the player's inventory, the weapon state
// machine with reloads, changes and offhand grenades, spread, kick, sway and
// bob, the bullet penetration table and the custom fields of vehicle files.
// Included by playersim/playersim.h.
#pragma once

#include "universal/base.h"

struct WeaponDef;
struct PlayerNetState;
struct PlayerMoveRecord;
struct PlayerMoveStep;
struct TraceResult;

constexpr int MAX_WEAPON_DEFS = 256;  // slot 0 (the default) and 255 weapons
constexpr int WEAPON_FILE_BODY_MAX = 10239;
constexpr int MAX_PLAYER_ANIM_TYPES = 64;
constexpr int MAX_BOUNCE_SOUND_LISTS = 16;
constexpr int WEAPON_FIELD_COUNT = 565;

// Weapon types, classes and inventory types as the weapon files name them.
enum WeaponType : int32_t
{
    WEAPTYPE_BULLET = 0,
    WEAPTYPE_GRENADE = 1,
    WEAPTYPE_PROJECTILE = 2,
    WEAPTYPE_BINOCULARS = 3,
    WEAPTYPE_GAS = 4,
    WEAPTYPE_BOMB = 5,
    WEAPTYPE_MINE = 6,
};
constexpr int WEAPCLASS_PISTOL = 4;
constexpr int WEAPCLASS_TURRET = 7;
constexpr int WEAPCLASS_NON_PLAYER = 8;
constexpr int WEAPCLASS_GAS = 9;
constexpr int WEAPCLASS_ITEM = 10;
constexpr int WEAPINVENTORY_PRIMARY = 0;
constexpr int WEAPINVENTORY_ALTMODE = 3;

// --- Weapon definitions and weapon files ----------------------------------------------

// The field kinds 12..35 of the weapon file's key table.
enum WeaponFieldKind : int32_t
{
    WFT_WEAPONTYPE = 12,
    WFT_WEAPONCLASS = 13,
    WFT_OVERLAYRETICLE = 14,
    WFT_PENETRATE_TYPE = 15,
    WFT_IMPACT_TYPE = 16,
    WFT_STANCE = 17,
    WFT_PROJ_EXPLOSION = 18,
    WFT_OFFHAND_CLASS = 19,
    WFT_ANIMTYPE = 20,
    WFT_ACTIVE_RETICLE_TYPE = 21,
    WFT_GUIDED_MISSILE_TYPE = 22,
    WFT_BOUNCE_SOUND = 23,
    WFT_STICKINESS = 24,
    WFT_OVERLAYINTERFACE = 25,
    WFT_INVENTORYTYPE = 26,
    WFT_FIRETYPE = 27,
    WFT_CLIPTYPE = 28,
    WFT_AMMOCOUNTER_CLIPTYPE = 29,
    WFT_ICONRATIO_HUD = 30,
    WFT_ICONRATIO_AMMOCOUNTER = 31,
    WFT_ICONRATIO_KILL = 32,
    WFT_ICONRATIO_DPAD = 33,
    WFT_HIDETAGS = 34,
    WFT_NOTETRACKSOUNDMAP = 35,
    WFT_NUM_FIELD_TYPES = 36,
};

// A new definition read from "weapons/<directory>/<name>", or null when the
// file is missing, too short, too long, not a weapon file or unsafe (each a
// warning on the "playerweap" channel); invalid values are drop errors.
WeaponDef *BG_LoadWeaponFile(const char *directory, const char *name);
// The handler of the custom kinds 12..35 (true on success).
bool BG_ParseWeaponCustomField(void *record, const char *value, int kind, int offset);
// The handler of string fields: a permanent copy, or the empty text.
void BG_CopyWeaponString(void *field, const char *text);
void BG_SetWeaponInternalName(WeaponDef *weapDef, const char *name);
WeaponDef *BG_BuildDefaultWeaponDef();
WeaponDef *BG_LookupDefaultWeaponAsset();
// Sets one numeric field by its key from a float (no server caller).
void BG_SetWeaponDefFieldByName(const char *fieldName, WeaponDef *weapDef, float value);
// The 565 rows of the weapon file's key table.
const struct InfoFieldDef *BG_WeaponFieldTable();
void BG_ClearBounceSoundCache();
int BG_BounceSoundListCount();

// The player animation types of "mp/playeranimtypes.txt".
void BG_LoadPlayerAnimTypes();
int BG_PlayerAnimTypeCount();
const char *BG_PlayerAnimTypeName(int index);
// The index of "revivee" (kind 0), "sniper" (1) or "briefcase" (2); -1 when
// the list lacks it or for any other kind.
int BG_SpecialPlayerAnimType(int kind);
// Hands every type name with its index to a keyword-table setter.
void BG_RegisterPlayerAnimTypeKeywords(void (*setKeyword)(const char *name, int index));

// --- Weapon registry and inventory -----------------------------------------------------

extern WeaponDef *bg_weaponDefs[MAX_WEAPON_DEFS];
extern uint32_t bg_weaponDefCount;

typedef void (*WeaponRegisterCallback)(int weaponIndex);
int BG_RegisterWeaponByName(const char *name, WeaponRegisterCallback callback);
int BG_RegisterWeaponNoCallback(const char *name);
int BG_LookupWeaponIndex(const char *name);
WeaponDef *BG_GetWeaponDef(int weaponIndex);
WeaponDef *BG_LoadWeaponDef(const char *name);
WeaponDef *BG_LookupWeaponDefAsset(const char *name);
WeaponDef *BG_LoadWeaponDefForMode(const char *name);
void BG_ResetWeaponDefinitions();
void BG_AssignWeaponPools(int weaponIndex);
WeaponDef *BG_CreateDefaultWeaponDef();
void BG_ReleaseWeaponDefStrings();
int BG_WeaponIndexLimit();
bool BG_IsWeaponIndexValid(uint32_t weaponIndex);
int BG_WeaponClipIndex(int weaponIndex);
int BG_WeaponAmmoIndex(int weaponIndex);
int BG_WeaponHeatIndex(int weaponIndex);
bool BG_WeaponIsClipOnly(int weaponIndex);
bool BG_WeaponCanAimDownSight(int weaponIndex);
bool BG_WeaponHasBayonet(int weaponIndex);
bool BG_WeaponBlocksProne(int weaponIndex);
bool BG_WeaponUsesHeat(int weaponIndex);
bool BG_WeaponHasGunModels(int weaponIndex);
int BG_AmmoPoolCount();
int BG_ClipPoolCount();
const char *BG_AmmoNameOfPool(int pool);
const char *BG_ClipNameOfPool(int pool);
int BG_SharedAmmoCapOfPool(int pool);
const char *BG_SharedAmmoCapNameOfPool(int pool);
// Names of the enumerations; "unknown" outside their ranges.
const char *BG_WeaponTypeName(int type);
const char *BG_WeaponClassName(int weaponClass);
const char *BG_WeaponInventoryTypeName(int type);
const char *BG_ImpactTypeName(int type);
int BG_ScaledClipSize(const WeaponDef *weapDef);

bool BG_PlayerOwnsWeapon(const PlayerNetState *ps, int weaponIndex);
void BG_GivePlayerWeapon(PlayerNetState *ps, int weaponIndex);
int BG_WeaponTotalAmmo(const PlayerNetState *ps, int weaponIndex);
int BG_MaxAmmoForWeapon(const PlayerNetState *ps, int weaponIndex, int excludedWeapon);
int BG_AmmoRoomForWeapon(const PlayerNetState *ps, int weaponIndex);
int BG_AmmoAgainstSharedCap(const PlayerNetState *ps, int weaponIndex);
bool BG_OwnsWeaponUsingSameAmmo(const PlayerNetState *ps, int weaponIndex);
int BG_RemovePlayerWeapon(PlayerNetState *ps, int weaponIndex, bool removeAmmo);
int BG_PlayerEffectiveWeapon(const PlayerNetState *ps);
int BG_CountPrimaryWeapons(const PlayerNetState *ps);
bool BG_HasSeveralPrimaryWeapons(const PlayerNetState *ps);
int BG_FindOffhandWeaponOfClass(const PlayerNetState *ps, int offhandClass);
int BG_FindOwnedOffhandOfClass(const PlayerNetState *ps, int offhandClass);
bool BG_IsValidOffhand(int weaponIndex);
bool BG_PlayerHasGroundEntity(const PlayerNetState *ps);
void BG_CheckWeaponIndexStub();

// --- Weapon state machine, reloads, changes and offhands ------------------------------

enum WeaponState : int32_t
{
    WEAPSTATE_READY = 0,
    WEAPSTATE_RAISING = 1,
    WEAPSTATE_RAISING_ALT = 2,
    WEAPSTATE_DROPPING = 3,
    WEAPSTATE_DROPPING_QUICK = 4,
    // 5 WEAPSTATE_FIRING is declared with the movement flags.
    WEAPSTATE_RECHAMBERING = 6,
    WEAPSTATE_RELOADING = 7,
    WEAPSTATE_RELOADING_INTERRUPT = 8,
    WEAPSTATE_RELOAD_START = 9,
    WEAPSTATE_RELOAD_START_INTERRUPT = 10,
    WEAPSTATE_RELOAD_END = 11,
    WEAPSTATE_MELEE_CHARGE = 12,
    WEAPSTATE_MELEE_INIT = 13,
    WEAPSTATE_MELEE_FIRE = 14,
    WEAPSTATE_MELEE_END = 15,
    WEAPSTATE_OFFHAND_INIT = 16,
    WEAPSTATE_OFFHAND_PREPARE = 17,
    WEAPSTATE_OFFHAND_THROW = 18,
    WEAPSTATE_OFFHAND_HOLD = 19,
    WEAPSTATE_OFFHAND = 20,
    WEAPSTATE_OFFHAND_END = 21,
    WEAPSTATE_DETONATING = 22,
    WEAPSTATE_SPRINT_RAISE = 23,
    WEAPSTATE_SPRINT_LOOP = 24,
    WEAPSTATE_SPRINT_DROP = 25,
    // 26 WEAPSTATE_DEPLOYING and 27 WEAPSTATE_DEPLOYED: with the movement flags.
    WEAPSTATE_BREAKING_DOWN = 28,
    WEAPSTATE_SWIM_IN = 29,
    WEAPSTATE_SWIM_OUT = 30,
};

void BG_UpdateWeapon(PlayerMoveRecord *pm, PlayerMoveStep *step);
void BG_WeaponProcessChange(PlayerMoveRecord *pm);
void BG_UpdateAimDownSightButton(PlayerMoveRecord *pm);
void BG_UpdateAimDownSightFrac(PlayerMoveRecord *pm, PlayerMoveStep *step);
int BG_UpdateWeaponTimers(PlayerMoveRecord *pm, PlayerMoveStep *step);
void BG_WeaponFire(PlayerMoveRecord *pm, bool delayExpired);
void BG_WeaponStartMelee(PlayerMoveRecord *pm);
void BG_CancelAimDownSight(PlayerNetState *ps);
void BG_ResetWeaponState(PlayerNetState *ps);
bool BG_TryResetWeaponState(PlayerNetState *ps);
int BG_PlayerClipAmmo(const PlayerNetState *ps);
bool BG_PlayerWeaponBusy(const PlayerNetState *ps);
bool BG_PlayerInScopeOverlay(const PlayerNetState *ps);
bool BG_CanFireHeatWeapon(const PlayerNetState *ps);
void BG_SetWeaponAnim(PlayerNetState *ps, int anim);
bool BG_BurstLimitReached(const PlayerNetState *ps, const WeaponDef *weapDef);
int BG_WeaponFireButtonMask(const WeaponDef *weapDef);
void BG_WeaponCheckReload(PlayerMoveRecord *pm);
void BG_WeaponBeginReload(PlayerMoveRecord *pm);
void BG_WeaponStartReload(PlayerMoveRecord *pm);
void BG_WeaponReloadAddAmmo(PlayerMoveRecord *pm);
void BG_WeaponReloadClip(PlayerNetState *ps);
void BG_WeaponCheckChange(PlayerMoveRecord *pm);
void BG_WeaponBeginChange(PlayerMoveRecord *pm, int newWeapon, bool quick);
bool BG_MineCanBePlanted(PlayerMoveRecord *pm);

// --- Spread, kick, sway and bob -----------------------------------------------------------

struct ViewBobInput
{
    PlayerNetState *ps;
    int32_t damageTime;  // flinch start, 0 for none
    int32_t time;
    float damagePitch;
    float damageRoll;
    float horizontalSpeed;
    float frametime;
    float idleStanceFactor;
    int32_t *idleClock;
};

struct WeaponAnglesInput
{
    PlayerNetState *ps;
    float horizontalSpeed;
    float frametime;
    float *movementRotation;  // [3]
    float *idleStanceFactor;
    int32_t time;
    int32_t damageTime;
    float damagePitch;
    float damageRoll;
    float *gunKickAngles;     // [3]
    float *gunKickVelocity;   // [3]
    const float *swayAngles;  // [3]
    int32_t *idleClock;
};

void BG_PlayerWeaponSpread(const PlayerNetState *ps, const WeaponDef *weapDef, float *minSpread, float *maxSpread);
void BG_UpdateAimSpreadScale(PlayerMoveRecord *pm, PlayerMoveStep *step);
void BG_ApplyWeaponFireKick(PlayerNetState *ps, float gunKickVelocity[2], float viewKick[3]);
void BG_ComputeWeaponSway(PlayerNetState *ps, float lastViewAngles[3], float swayOffset[3], float swayAngles[3],
                          float scale, int msec);
void BG_ComputeViewBobAngles(const ViewBobInput *input, float angles[3]);
void BG_ComputeWeaponBobAngles(const WeaponAnglesInput *input, float angles[3]);
float BG_BobCycleAngle(const PlayerNetState *ps);
float BG_HorizontalBobAmount(const PlayerNetState *ps, float angle, float speed, float cap, float sprintScale);
float BG_VerticalBobAmount(const PlayerNetState *ps, float angle, float speed, float cap, float sprintScale);
void BG_LerpProneToDuckedOffset(float fraction, const WeaponDef *weapDef, float out[3]);

// --- Bullet penetration ---------------------------------------------------------------------

constexpr int PENETRATE_TYPE_COUNT = 4;

struct BulletFireParams
{
    int32_t ignoreEntIndex;
    float start[3];
    float dir[3];
};

void BG_LoadBulletPenetrationTable();
// Forgets the loaded table (tests and a full restart).
void BG_ClearBulletPenetrationTable();
float BG_PenetrationDepthForSurface(const WeaponDef *weapDef, int surfaceType);
int BG_BulletSurfaceExit(BulletFireParams *bullet, const TraceResult *hit, const float hitPosition[3], float offset);

// --- Vehicle file custom fields --------------------------------------------------------------

bool VEH_ParseCustomField(void *record, const char *value, int kind, int offset);
