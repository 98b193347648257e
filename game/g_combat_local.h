// Combat and weapons: damage and death, weapon items on the ground, the
// weapon registry and hit locations, weapon firing with antilag, bullets,
// missiles (guided ones with the attractor slots too), grenades, turrets and
// the damage volumes.
// Private to the game folder and its tests (see the README).
#pragma once

#include "game/g_world.h"

// --- Damage and death ------------------------------------------------------------------

// Damage flags the combat code gives meaning to: splash damage skips the
// destructible parts; radius damage also marks no knockback.
constexpr int DAMAGE_FLAG_SPLASH = 0x1;
constexpr int DAMAGE_FLAG_NO_KNOCKBACK = 0x4;

// The die function of the player rows.
void player_die(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
// Returns 1 when an enemy player took damage.
int G_DamageInRadius(const float *origin, gentity *inflictor, gentity *attacker, float maxDamage, float minDamage,
                     float radius, float coneCos, const float *coneDir, gentity *ignore, int mod, int weapon);
// The share (0, 1/3, 2/3 or 1 for players; 0 or 1 for others) of the target the origin sees.
float G_RadiusDamageExposure(gentity *target, gentity *inflictor, const float *origin, float coneCos,
                             const float *coneDir, int contentMask);
void G_FlashbangNotify(const float *origin, float outerRadius, float innerRadius, gentity *attacker, int team);
bool G_IsEnemyPlayerHit(const gentity *target, const gentity *attacker);
// The means of death of a script argument; an unknown name raises a script error.
int G_ScriptArgMeansOfDeath(int argIndex);
// Pushes the name of a means of death, "badMOD" outside 0..19.
void G_PushMeansOfDeath(int mod);
// Tests replace the exposure test's line traces (null restores them).
using ExposureTraceFn = bool (*)(const float *start, const float *end, int passEntityNum, int passEntityNum2,
                                 int contentMask);
void G_SetExposureTraceForTest(ExposureTraceFn trace);

// The damage and kill callbacks of the game type: each starts its script
// function on the entity with the values in the callback's order.
void G_PlayerDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                            int weapon, const float *point, const float *dir, int hitLoc, int timeOffset);
void G_ActorDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                           int weapon, const float *point, const float *dir, int hitLoc, int timeOffset);
void G_PlayerKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                            const float *dir, int hitLoc, int timeOffset, int deathAnimDuration);
void G_PlayerLastStandCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                               const float *dir, int hitLoc, int timeOffset);
void G_VehicleDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int dflags, int mod,
                             int weapon, const float *point, const float *dir, int hitLoc, int timeOffset,
                             bool fromUnderneath, int attachIndex, uint32_t partName);
void G_VehicleRadiusDamageCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, float maxDamage,
                                   float minDamage, int dflags, int mod, int weapon, const float *origin, float radius,
                                   float coneCos, const float *coneDir, int timeOffset);

// --- Weapon items on the ground ---------------------------------------------------------

constexpr int FL_DROPPED_ITEM = 0x10;
constexpr int FL_PLACED_ITEM = 0x1000;             // a map or script item
constexpr int FL_ITEM_PICKUP_PENDING = 0x1000000;  // set while a use pickup runs
constexpr int ITEM_SPAWNFLAG_SUSPENDED = 0x1;      // does not fall
constexpr int ITEM_CLIENT_ANYONE = 64;             // clientNum of an item anyone may take
constexpr int ITEM_CONTENTS = 0x407c0108;
constexpr int ITEM_CLIP_MASK = 0x491;
constexpr int MODEL_VARIANT_SHIFT = 8;

// The spawn function of "weapon_" classnames and of give: item = weapon + 256 x variant.
void G_SpawnWeaponItem(gentity *ent, int item);
// The item entity's step of the frame: falling, settling and its think.
void G_UpdateItemPhysics(gentity *ent);
// Drops a weapon from a player (its ammunition goes into the item) or from
// another entity (random ammunition).  tagName (0 none) places the item at
// that tag of the entity's model.  Null when nothing was dropped.
gentity *Drop_Weapon(gentity *ent, int weapon, int modelVariant, uint32_t tagName, float upSpeed, float forwardSpeed);
// A new dropped weapon item falling from origin; takes a dropped-weapon slot,
// freeing the dropped weapon farthest from every player when all are full.
gentity *G_DropItemEntity(int item, const float *origin, const float *angles, const float *velocity, int dropper);
// Ammunition of weapon w (its pool) given to a player: what was really added,
// the stock and clip changes together.
int G_GivePlayerAmmo(gentity *ent, int weapon, int modelVariant, int amount, int fillClip);
// Rounds moved from the stock into the clip, up to the scaled clip size.
int G_FillClipFromStock(PlayerNetState *ps, int weapon);
// "weapon_<internal name>" of the item's weapon.
void G_SetWeaponItemClassname(int item, gentity *ent);
// The touch of every item row: touched 1 when the player walked into it, 0
// when he pressed use on it.
void G_ItemTouch(gentity *ent, gentity *other, int touched);
// Think of a dropped weapon one second after the drop: anyone may take it.
void G_DroppedItemThink(gentity *ent);
// Think of a map item after the map's entities spawned: it drops to the floor.
void FinishSpawningItem(gentity *ent);

// --- Missiles: launch, flight, impact and explosion ----------------------------------

constexpr int MISSILE_CLIP_MASK = 0x280e893;
constexpr int MISSILE_CONTENTS = 0x2100;
constexpr int CONTENTS_WATER = 0x20;
constexpr int CONTENTS_SKY = 0x800;
constexpr int SURF_FLAG_SKY = 0x4;
constexpr int SURF_TYPE_FLESH = 7;
constexpr int SURF_TYPE_GLASS = 9;
constexpr int SURF_TYPE_WATER = 20;
// A grenade dropped by the grenade-on-death perk.
constexpr int FL_DEATH_PERK_GRENADE = 0x8000;
// eFlags of missiles and what they leave behind.
constexpr int EF_MISSILE_BOUNCE = 0x1000000;
constexpr int EF_MISSILE_ROCKET = 0x400;
constexpr int EF_MISSILE_EXPLODED = 0x20;
constexpr int EF_MISSILE_EXPLODE_TOGGLE = 0x2;
constexpr int EF_LASTING_EFFECT = 0x4000;
constexpr int EF_EFFECT_STARTING = 0x10;
// A missile leaves the world outside this box around the map centre.
constexpr float MISSILE_MAP_HALF_XY = 32768.0f;
constexpr float MISSILE_MAP_HALF_Z = 65536.0f;
// Rockets and bombs live at most this long; smoke and flash effects this long.
constexpr int MISSILE_MAX_LIFETIME_MS = 60000;
constexpr int SMOKE_EFFECT_LIFETIME_MS = 61000;

enum GuidedMissileType : int32_t
{
    MISSILE_GUIDANCE_NONE = 0,
    MISSILE_GUIDANCE_SEEKER = 1,
    MISSILE_GUIDANCE_PLUNGE = 2,
    MISSILE_GUIDANCE_LOFT = 3,
    MISSILE_GUIDANCE_BALLISTIC = 4,
};

constexpr int OFFHAND_CLASS_FRAG_GRENADE = 1;
constexpr int OFFHAND_CLASS_SMOKE_GRENADE = 2;

enum ProjExplosionType : int32_t
{
    PROJEXP_GRENADE = 0,
    PROJEXP_ROCKET = 1,
    PROJEXP_FLASHBANG = 2,
    PROJEXP_NONE = 3,
    PROJEXP_DUD = 4,
    PROJEXP_SMOKE = 5,
    PROJEXP_HEAVY_EXPLOSIVE = 6,
    PROJEXP_FIRE = 7,
    PROJEXP_NAPALMBLOB = 8,
};

// The surface type (0..31) of a trace's surface flags.
int G_TraceSurfaceType(const TraceResult *trace);
// The hit location (0..18) of a trace: the class of the part it struck, 0 for none.
int G_TraceHitLocation(const TraceResult *trace);
// The lead a player's missile gets on its launch time: 85 - 35 x speed / 600
// milliseconds, truncated, clamped to 20..50.
int G_MissileLaunchLead(float speed);
// The seconds one game frame moves a missile by (the frame's real length).
float G_MissileFrameSeconds();

void G_SetupMissileEntity(gentity *owner, gentity *missile);
gentity *G_LaunchRocket(gentity *owner, int weapon, const float *start, const float *dir, const float *launcherVelocity,
                        gentity *target, const float *targetOffset);
gentity *G_LaunchBomb(gentity *owner, int weapon, const float *start, const float *dir, const float *velocity,
                      const float *targetOffset);
// The frame of a missile, run by the entity loop; ends with the think.
void G_MissileRunFrame(gentity *ent);
// The point the missile wants to reach this frame; may free it (outside the map box).
void G_MissileAdvance(gentity *ent, float *newOrigin);
// The missile's move trace: world and hit models; a start inside a solid
// reports fraction 0 and the reversed move as normal.
void G_MissileTrace(TraceResult *result, const float *start, const float *end, int passEntityNum, int contentMask);
// The reaction to a trace that stopped the move; endPos is the point reached.
void G_MissileHandleImpact(gentity *ent, const TraceResult *trace, const float *dir, const float *endPos);
// The think of the missile rows: the fuse or life time ran out.
void G_MissileExplode(gentity *ent);

// --- Weapon firing on the server -----------------------------------------------------------

// The other players' positions a shot is resolved against: one saved origin
// and one moved flag per client.
struct AntilagState
{
    float origins[MAX_GAME_CLIENTS][3];
    uint8_t moved[MAX_GAME_CLIENTS];
};

// Rewinds go back at most this far.
constexpr int ANTILAG_MAX_AGE_MS = 400;

// The firing axes of the player's view plus bob, the muzzle at the eye.
void G_SetPlayerFireParams(gentity *player, WeaponFireParams *params);
// A fire event of the player's weapon, by weapon type.
void G_PlayerFireWeapon(gentity *ent, int fireTime);
gentity *G_ThrowGrenade(gentity *ent, int weapon, int modelVariant, const WeaponFireParams *params);
void G_UseOffhand(gentity *ent);
// Spread in degrees; the launcher velocity, target and offset go to the launch.
gentity *G_FireRocketWeapon(gentity *ent, int weapon, float spread, const WeaponFireParams *params,
                            const float *launcherVelocity, gentity *target, const float *targetOffset);
gentity *G_FireBombWeapon(gentity *ent, int weapon, float spread, const WeaponFireParams *params,
                          const float *launcherVelocity, gentity *target, const float *targetOffset);
void G_FireFlameWeapon(gentity *ent, const WeaponFireParams *params);
// The per-frame flame stream of an entity holding a gas weapon.
void G_UpdateFlameEmitter(gentity *ent, const WeaponFireParams *params);
void G_SpawnNapalmBlobs(gentity *missile, int count);
// Both return the entity hit, or null.
gentity *G_PlayerMelee(gentity *ent, int fireTime);
void G_AntilagRewind(int fireTime, AntilagState *state);
void G_AntilagRestore(const AntilagState *state);
void G_BreakDownMountedWeapon(gentity *ent);
// 1 when the player ends up using a turret.
int G_DeployMountableWeapon(gentity *ent, int time, float height);

// The roads of a shot that lead into other code; tests may point them at
// recorders.
struct WeaponFireServices
{
    void (*fireBullet)(gentity *shooter, float spread, const WeaponFireParams *params, gentity *attacker, int fireTime);
    gentity *(*launchGrenade)(gentity *owner, const float *start, const float *velocity, int weapon,
                              uint8_t weaponModel, bool tumble, int fuseTime);
    gentity *(*launchRocket)(gentity *owner, int weapon, const float *start, const float *dir,
                             const float *launcherVelocity, gentity *target, const float *targetOffset);
    gentity *(*launchBomb)(gentity *owner, int weapon, const float *start, const float *dir, const float *velocity,
                           const float *targetOffset);
    void (*inflictDamage)(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                          int timeOffset);
    // The client's origin at an earlier time: 1 when it is archived.
    int (*pastClientOrigin)(int clientNum, int time, float *out);
    // Where the player's movement found a spot to deploy its weapon, and the yaw.
    bool (*deploySpot)(const gentity *player, float *position, float *yaw);
    gentity *(*spawnTurret)(uint16_t classname, const float *origin, const char *weaponName);
    void (*turretUse)(gentity *turret, gentity *other, gentity *activator);
};
extern WeaponFireServices g_weaponFireServices;
// Where the player's movement last offered a mount for its weapon (the ledge
// or bipod point) and the yaw to face; false for an entity without a client.
bool G_PlayerDeploySpot(const gentity *player, float *position, float *yaw);

// --- Bullets and penetration ---------------------------------------------------------------

// One pellet of a bullet shot: the entity the shot belongs to, the part the
// shared simulation steps through surfaces (ignore entity, start, unit
// direction), the damage multiplier penetration lowers, the means of death,
// the muzzle and the far end of the pellet.
struct BulletPelletParams
{
    int32_t weaponEntIndex;  // ENTITYNUM_WORLD when none
    BulletFireParams bullet;
    float damageMultiplier;
    int32_t methodOfDeath;
    float origStart[3];
    float end[3];
};

// What one bullet trace struck.
struct BulletHitResult
{
    TraceResult trace;
    gentity *hitEnt;  // null for the world and dynamic entities
    float hitPos[3];
    uint8_t hitShooter;
    int32_t depthSurfaceType;  // the surface type penetration reads: 0 on a "nopenetrate" surface
};

// The hit part of the bullet whose damage is being applied; BULLET_NO_HIT_PART
// at all other times (the damage code reads it for its blood event).
constexpr int BULLET_NO_HIT_PART = 254;
extern uint8_t g_bulletHitPart;

// One step of the seeded spread generator: 16807 x state modulo 2^31 - 1,
// without overflow.
int32_t G_BulletRandomStep(int32_t state);
// A uniform number in [0, 0.99999988] from *seed through a shuffle table of
// 32; *seed becomes the seed of the next number.
float G_BulletRandom(int32_t *seed);
// The end point (and unit direction, when dir is not null) of the pellet of
// a seed, spread in degrees, over range units along the record's forward.
void G_BulletSpreadEndpoint(int32_t seed, float spread, float *end, float *dir, const WeaponFireParams *wp,
                            float range);
// Fires every pellet of the record's bullet weapon: damage, impact events
// and penetration are all done on return.  skip (may be null) is the entity
// the traces start past; time is the shot's time (antilag, time offset).
void G_FireBulletWeapon(gentity *shooter, float spread, const WeaponFireParams *wp, gentity *skip, int time);

// --- Grenades ---------------------------------------------------------------------------

// The weapon's stickiness setting.
enum GrenadeStickiness : int32_t
{
    STICKINESS_NONE = 0,
    STICKINESS_ALL = 1,
    STICKINESS_GROUND = 2,
    STICKINESS_GROUND_KEEP_YAW = 3,
};
// gentity flags of a grenade stuck to an entity.
constexpr int FL_STUCK_GRENADE = 0x1000;
// Contents a frag grenade adds so that players can pick it up.
constexpr int CONTENTS_GRENADE_PICKUP = 0x200000;
// The clientNum of a frag grenade that can be picked up.
constexpr int GRENADE_PICKUP_CLIENTNUM = 64;
// A grenade without a fuse lives this long; no grenade lives longer than the cap.
constexpr int GRENADE_DEFAULT_LIFETIME_MS = 30000;
constexpr int GRENADE_MAX_LIFETIME_MS = 60000;
// An airborne smoke grenade at its fuse waits this long after its launch
// before it goes without smoke.
constexpr int SMOKE_GRENADE_LANDING_WAIT_MS = 60001;
// Below this bounced speed a non-sticky grenade on a floor stops.
constexpr float GRENADE_STOP_SPEED = 20.0f;
// A floor is a surface whose normal's z exceeds this.
constexpr float GRENADE_FLOOR_NORMAL_Z = 0.7f;
// A bounce changing the velocity by more than this makes a bounce event.
constexpr float GRENADE_BOUNCE_EVENT_SPEED = 100.0f;

// Launches a grenade of the weapon (model variant weaponModel) from the
// owner: thrown, launched, dropped when cooked.  The fuse is in milliseconds;
// a player's cooked grenade takes the time it has left.
gentity *G_LaunchGrenade(gentity *owner, const float *start, const float *velocity, int weapon, uint8_t weaponModel,
                         bool tumble, int fuseTime);
// A gravity flight from start at the velocity, spinning when tumble is set.
void G_SetGrenadeTrajectory(gentity *ent, const float *start, const float *velocity, bool tumble);
// Bounce or stop on a trace; true when a bounce event is due.
bool G_GrenadeBounce(gentity *ent, const TraceResult *trace);
// The orientation of a grenade that strikes the trace's surface: settling
// on it when resting, else a new spin.
void G_TumbleGrenadeAngles(gentity *ent, const TraceResult *trace, bool resting, float *angles);
// The pickup of a frag grenade: small bounds, pickup contents, its item index.
void G_MakeGrenadeTouchable(gentity *ent);
// A stick-to-all grenade's sticking to what the impact trace struck.
void G_GrenadeStickOnImpact(gentity *ent, const TraceResult *trace);
// An airborne smoke grenade at its fuse: true when it keeps waiting (or was removed).
bool G_SmokeGrenadeAwaitsLanding(gentity *ent);

// --- Guided missiles, attractors and repulsors ----------------------------------------------

// The steering of a guided rocket, run by G_MissileAdvance once the rocket
// has a target and its acceleration time is over: it changes the velocity.
void G_MissileGuidanceStep(gentity *ent);

// One slot of the script table of attractors and repulsors; also the record
// of the archive.  The flight code does not read strength or maxDist.
struct MissileAttractor
{
    uint8_t inUse;
    uint8_t isAttractor;  // 1 attractor, 0 repulsor
    uint8_t pad[2];
    int32_t entityNum;  // ENTITYNUM_NONE for a point
    float origin[3];
    float strength;
    float maxDist;
};
static_assert(sizeof(MissileAttractor) == 28);

constexpr int MISSILE_ATTRACTOR_COUNT = 32;
extern MissileAttractor missileAttractors[MISSILE_ATTRACTOR_COUNT];

void Missile_ClearAttractors();
// Clears every slot in use bound to the entity.
void Missile_ForgetEntityAttractors(gentity *ent);
struct MemFile;
// Per slot in order: one byte (1 in use) and, for a slot in use, its record.
void Missile_ArchiveAttractors(MemFile *file);
// Clears every slot, then reads the archive's layout.
void Missile_RestoreAttractors(MemFile *file);

// --- Turrets -------------------------------------------------------------------------------

constexpr int MAX_TURRETS = 32;

// The state of one turret entity (the entity points to its record).
struct TurretRecord
{
    int32_t inUse;
    int32_t flags;      // TURRET_FLAG_* bits
    int32_t fireDelay;  // ms until the next shot may be fired
    // Degrees relative to the turret's angles; the minimums are never above
    // 0, the maximums never below.
    float arcMinPitch;
    float arcMinYaw;
    float arcMaxPitch;
    float arcMaxYaw;
    float dropPitch;        // the resting pitch of the idle gun; TURRET_DROP_PITCH_UNKNOWN until found
    int32_t stance;         // 0 stand, 1 duck, 2 prone
    int32_t priorStance;    // the user's stance before taking it; -1 none saved
    int32_t loopSoundTime;  // ms for which the loop fire sound keeps playing
    float userPosition[3];  // where the user stood when taking the turret
    float playerSpread;
    int32_t fireHeld;  // 1 after a shot until the fire button is released
    uint16_t loopFireSound;
    uint16_t loopFireSoundPlayer;
    uint16_t stopFireSound;
    uint16_t stopFireSoundPlayer;
    float heat;
    uint8_t overheated;
    int32_t lastThinkTime;  // level time of the last idle think; the gun turns by the time since
};

constexpr int TURRET_FLAGS_SPAWNED = 3;
constexpr int TURRET_FLAG_NEWLY_TAKEN = 0x800;  // cleared by the first turret frame of a use
constexpr float TURRET_DROP_PITCH_UNKNOWN = -90.0f;

extern TurretRecord g_turretRecords[MAX_TURRETS];

void G_ClearTurrets();
// The spawn function of misc_turret and misc_mountedmg.
void SP_turret(gentity *ent);
// Makes the entity a turret of the weapon (records, weapon, arcs, state).
void G_SpawnTurret(gentity *ent, const char *weaponName);
// The script error that refuses a known weapon (index not 0) as a turret's:
// no turret weapon, or one not precached after the level start; null when
// it may be used.
const char *G_TurretWeaponRefusal(int weapon, const char *weaponName);
// A new turret entity of the weapon at the origin; null, with nothing
// spawned, when no turret record is free or the weapon is no registered
// turret weapon.
gentity *G_SpawnTurretEntity(uint16_t classname, const float *origin, const char *weaponName);
// The stance of a deployed turret: 1 crouched, 2 prone.
void G_SetTurretStance(gentity *turret, int stance);
void G_SetEntityModelAndRelink(gentity *ent, const char *modelName);
// 1 when the player may take the turret now.
int G_TurretCanBeUsedBy(const gentity *turret, const gentity *player);
void G_TurretUse(gentity *ent, gentity *other, gentity *activator);
// The turret's user lets go of it.
void G_ClientStopUsingTurret(gentity *turret);
// The turret the player uses, or null.
gentity *G_PlayerTurret(const gentity *player);
// The used turret's step of each server frame, from its user's end of frame.
void G_TurretClientFrame(gentity *turret);
void G_TurretSetBipodArcs(gentity *player, gentity *turret);
// Unlinks the player, puts it at the position raised by 1 with the view
// angles and links it again if it was linked.
void G_PlacePlayerAt(gentity *ent, const float *origin, const float *angles);
void G_TurretInitThink(gentity *ent);
void G_TurretIdleThink(gentity *ent);
void G_TurretController(const gentity *ent, int *partBits);
void G_FreeTurret(gentity *ent);
// Heat of the used turret's weapon while it fires, over dt ms.
void G_UpdateTurretHeat(gentity *player, int dt);

// --- Weapons and hit locations -------------------------------------------------------------

// The mark G_SetupWeaponDef leaves on the weapon tables (Com_SetWeaponDefsOwner):
// the game module loaded them and its shutdown releases them.
constexpr int WEAPON_DEFS_OWNER_GAME = 1;

// One flag per item (weapon + 256 x model variant, 4,096 entries): set when
// the level registered the weapon; entry 0 is always set.
extern int32_t itemRegistered[];

void G_SetupWeaponDef();
void G_RegisterWeaponCallback(int weaponIndex);
void G_RebuildWeaponNamesConfigString();
void G_RebuildRegisteredWeaponsConfigString();
// Whether G_GivePlayerWeapon would give the weapon: not owned yet, a player's
// weapon, with a gun model for the variant.
bool G_PlayerCanBeGivenWeapon(const PlayerNetState *ps, int weapon, int modelVariant);
// 1 when the weapon (in the model variant) was given; 0 when the player has it
// or cannot carry it.
int G_GivePlayerWeapon(PlayerNetState *ps, int weapon, int modelVariant);
void G_SendSelectWeaponCommand(int clientNum, int weapon);
void G_SendOffhandWeaponCommand(int clientNum, int weapon);
void G_UpdateWeaponHeat(gentity *ent);
// The weapon the player really uses (the game's seat-weapon entry of the
// movement callbacks).
int G_PlayerCurrentWeapon(const PlayerNetState *ps);

constexpr int HITLOC_GUN = 18;
// The damage multiplier of each hit location, from "info/mp_lochit_dmgtable".
extern float locDamageTable[HITLOC_COUNT];
// The hit-location names as script strings owned by the game.
extern uint16_t hitLocationNames[HITLOC_COUNT];
void G_LoadLocationDamageTable();
// The hit location whose name is the script string; 0 (none) for any other.
int G_HitLocationIndexForString(uint32_t name);
// A hit location's damage multiplier: a bullet weapon's own, else the level's
// table entry; 1 for a location outside the table.
float G_HitLocationMultiplier(int hitLoc, int weapon);
// Whether the point is nearer than the root of radiusSquared to the entity:
// to its absolute box for a brush model (0 inside), else to its origin.
bool G_PointWithinEntityRadius(const float *point, float radiusSquared, const gentity *ent);

// --- Damage volumes ------------------------------------------------------------------------

constexpr int MAX_DAMAGE_VOLUMES = 512;
struct GameDamageVolume
{
    float origin[3];
    float radiusSquared;
    int32_t damage;
    int32_t intervalMs;
    int32_t endTime;  // level time the volume stops; a slot at or past it is free
    int32_t kind;
    int32_t valueA;
    int32_t valueB;
};
// Empties the table (every game start: level times begin again).
void G_ClearDamageVolumes();
// The 512 slots and how many of them have ever been used.
const GameDamageVolume *G_DamageVolumes(int *highMark);
