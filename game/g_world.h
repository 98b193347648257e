// The game world's entity, client and level records, the entity handler
// table and the means of death: what the AI reads and writes of the entities
// it moves and the level it runs in.  The game folder's own operations stay in
// its private headers (game/g_*_local.h), which include this header.
#pragma once

#include "game/game.h"
#include "effects/effects.h"
#include "collision/collision.h"
#include "network/msg.h"
#include "network/net_records.h"
#include "playersim/bg_anim.h"
#include "playersim/bg_weapons.h"

#include <cstddef>
#include <functional>

struct DvarRecord;
struct XAnimTree;
struct TraceResult;
struct DObjPartBits;
struct WeaponDef;
struct Orientation;
struct DObj;
struct XAnimSet;

// --- Entity numbers --------------------------------------------------------------

// A span of time from outside (a script, a dvar), in milliseconds, is held
// to +-2^30 (about twelve days) so that its sum with a level time stays an
// int.
constexpr int G_TIME_SPAN_LIMIT_MS = 1 << 30;
constexpr int MAX_GAME_CLIENTS = 64;
constexpr int ENTITYNUM_CLONE_RING = 64;   // 64..71: player clones
constexpr int ENTITYNUM_CORPSE_RING = 72;  // 72..79: AI corpses
constexpr int ENTITY_RING_SIZE = 8;
constexpr int ENTITYNUM_FIRST_GENERAL = 80;  // G_Spawn hands out 80..1021
constexpr int MAX_SPAWNED_ENTITIES = 1022;   // slots below the world
constexpr int ENTITY_EVENT_LINGER_MS = 300;  // temporary event entities live this long
constexpr int ENTITY_REUSE_DELAY_MS = 500;   // a freed record waits this long while the array can grow

// gentity flags bits.
constexpr int FL_GODMODE = 0x1;
constexpr int FL_DEMI_GODMODE = 0x2;
constexpr int FL_BLOCKS_PATHS = 0x800;
constexpr int FL_NO_NOTETRACKS = 0x2000;
constexpr int FL_GROUND_SUPPORT = 0x100000;
constexpr int FL_CURSOR_HINT_TARGET = 0x200000;
constexpr int FL_TURRET_OWNER = 0x400000;
constexpr int FL_MISSILE_ATTRACTORS = 0x800000;
constexpr int FL_PATHS_DISCONNECTED = 0x2000000;

constexpr int MAX_ATTACHED_MODELS = 19;
constexpr int MAX_MODEL_LIST = MAX_ATTACHED_MODELS + 1;

struct GameClient;
struct Actor;
struct Sentient;
struct TurretRecord;
struct DestructibleState;
struct VehicleState;

// One entity hanging on a tag (or the origin) of another.  Taken from the
// script engine's small-block allocator.
struct TagLink
{
    gentity *parent;
    gentity *nextSibling;
    uint16_t tagName;    // script string; 0 = the parent's origin
    int32_t tagIndex;    // bone of the tag in the parent's model instance; -1 = origin
    float offset[4][3];  // the child relative to the tag: three axis rows and a translation
};

// The ammunition stored in a weapon item for one weapon: the weapon number
// holds the weapon index in its low 8 bits and the model variant in the next
// 8; a clip of -1 has no clip data (the pickup fills the clip from the stock).
struct WeaponItemAmmo
{
    int32_t stock;
    int32_t clip;
    int32_t weapon;
};

// Every object of the match that the game owns.  The server reads the head
// (networked state, its own part, and the client, actor and sentient
// pointers) through the stride it is given.
struct gentity
{
    EntityNetState s;
    EntityServerInfo r;
    GameClient *client;
    Actor *actor;
    Sentient *sentient;
    TurretRecord *turret;
    DestructibleState *destructible;
    VehicleState *vehicle;
    uint16_t model;  // model index; 0 none
    uint8_t physicsItem;
    uint8_t takedamage;
    uint8_t active;
    uint8_t handler;  // row of entityHandlers
    uint8_t triggerTeam;
    uint8_t triggerRequireLookAt;  // a use trigger is usable only while the player faces it
    uint16_t classname;
    uint16_t target;
    uint16_t targetname;
    uint16_t script_noteworthy;
    uint32_t attachedModelFlags;
    int32_t spawnflags;
    int32_t flags;
    int32_t lastEventTime;
    int32_t releaseAfterEvent;
    int32_t unlinkAfterEvent;
    int32_t lastRunFrame;
    EntityHandle missileParent;
    int32_t thinkTime;
    int32_t health;
    int32_t maxhealth;
    int32_t dmg;
    int32_t nextDamageZoneTime;  // a player is not hurt again by a timed damage zone before this
    int32_t nextHurtTime;        // a hurt trigger hurts no one again before this
    int32_t damageThreshold;     // a damage trigger ignores smaller hits (0: any)
    int32_t accumulate;          // a damage trigger fires once this much damage has added up (0: every hit)
    int32_t claimant;            // the client claiming a use trigger; ENTITYNUM_NONE for none
    int32_t count;
    // Missile and grenade state (game/g_missile.cpp).
    float missileTravelled;       // distance flown while the weapon has an activation distance
    float missileStuckNormal[3];  // normal of the surface it rests on or stuck to
    int32_t missileLaunchLevelTime;
    int32_t missileTeam;    // the launching player's team, 0 without one
    float missileCurve[3];  // random curvature acceleration, units/s^2
    float missileTargetOffset[3];
    int32_t loftStage;  // 0 soft launch, 1 climbing, 2 descending
    int32_t loftDirect;
    int32_t missileIsDud;
    int32_t grenadeLastPingTime;
    EntityHandle missileTarget;
    TagLink *tagLink;
    gentity *firstTagChild;
    uint16_t attachedModels[MAX_ATTACHED_MODELS];
    uint16_t attachedTags[MAX_ATTACHED_MODELS];
    XAnimTree *animTree;
    int32_t useCount;     // survives freeing; one more per release
    int32_t physicsBody;  // 0 none, -1 failed
    gentity *nextFree;
    int32_t birthtime;
    // The ammunition a weapon item carries: its weapon's, then its altWeapon's.
    WeaponItemAmmo itemAmmo;
    WeaponItemAmmo itemAltAmmo;
    // Script mover phases: one set for the move (lerp.pos), one for the
    // rotation (lerp.apos).  Speed of the constant phase, the lengths of the
    // constant and decelerating phases in seconds, and where the
    // accelerating phase, the constant phase and the whole move end.
    float moverSpeed;
    float moverMidTime;
    float moverDecelTime;
    float moverPos1[3];
    float moverPos2[3];
    float moverPos3[3];
    float rotatorSpeed;
    float rotatorMidTime;
    float rotatorDecelTime;
    float rotatorPos1[3];
    float rotatorPos2[3];
    float rotatorPos3[3];
    FlameBurn flameBurns[FLAME_BURNS_PER_ENTITY];  // read and written by the flame code only
};
static_assert(offsetof(gentity, client) == sizeof(EntityNetState) + sizeof(EntityServerInfo));

// --- Game clients ------------------------------------------------------------------

enum SessionState : int32_t
{
    SESS_STATE_PLAYING = 0,
    SESS_STATE_DEAD = 1,
    SESS_STATE_SPECTATOR = 2,
    SESS_STATE_INTERMISSION = 3,
};

enum ClientConnected : int32_t
{
    CON_DISCONNECTED = 0,
    CON_CONNECTING = 1,
    CON_CONNECTED = 2,
};

enum Team : int32_t
{
    TEAM_FREE = 0,
    TEAM_AXIS = 1,
    TEAM_ALLIES = 2,
    TEAM_SPECTATOR = 3,
};

constexpr int GAME_CLIENT_RECORD_SIZE = 15464;

// One player slot.  The server reads the player state at its start and the
// client state through G_ClientStateRecord; the size is fixed.
// The slots of the player state's statistics that the game keeps.
constexpr int STAT_HEALTH = 0;
constexpr int STAT_DEAD_YAW = 1;
constexpr int STAT_MAX_HEALTH = 2;
constexpr int STAT_TRIGGER_MARKER = 3;  // reset to -1 by the trigger upkeep of every frame
constexpr int STAT_SPAWN_COUNT = 4;

struct GameClient
{
    PlayerNetState ps;
    // The persistent block: sessionState through psoffsettime survive a spawn.
    int32_t sessionState;
    int32_t spectatorclient;
    int32_t killcamentity;
    int32_t statusicon;
    int32_t archivetime;
    int32_t score;
    int32_t deaths;
    int32_t kills;
    int32_t assists;
    int32_t pers;
    int32_t connected;
    InputCommand cmd;
    InputCommand oldcmd;
    int32_t localClient;
    int32_t predictItems;
    char newName[32];
    int32_t maxhealth;
    int32_t enterTime;  // ms; set by the scripts
    float moveSpeedScale;
    int32_t viewModelIndex;
    uint32_t noSpectateMask;
    ClientNetInfo clientState;
    int32_t votesCalled;  // old-style votes this player called on this map
    int32_t psoffsettime;
    // End of the persistent block.
    int32_t followedClient;
    int32_t noclip;
    int32_t ufo;
    int32_t freezeControls;
    int32_t lastCmdTime;
    uint32_t buttons;
    uint32_t oldbuttons;
    uint32_t buttonsPressed;
    uint32_t latchedButtons;
    float oldOrigin[3];
    int32_t inactivityTime;
    int32_t inactivityWarning;
    int32_t lastVoiceTime;
    int32_t lastAirTime;
    int32_t useButtonDone;
    int32_t compassCursor;
    int32_t compassPingEndTime;
    int32_t lastServerTime;
    int32_t spawnTime;
    int32_t hasradar;
    int32_t disallowvehicleusage;
    int32_t lastStand;
    // What the frame last reported to the scripts (weapon_change and the
    // begin/end notifications).
    int32_t lastReportedWeapon;
    int32_t lastReportedFiring;
    int32_t lastReportedNightVision;
    int32_t lastReportedSprinting;
    // The orientation of the tag the player hangs on, kept between frames.
    float tagLinkPrevQuat[4];
    int32_t tagLinkValid;
    float tagLinkFraction;
    int32_t eyeAtTag;
    float linkAngles[3];  // the angles of that tag, as the last client frame left them
    // The view-clamp limits (pitch, yaw) around a base direction, in degrees.
    float viewClampLower[2];
    float viewClampUpper[2];
    // The gun and view kick of the player's shots, advanced by the movement's fire events.
    float kickGunVelocity[2];
    float kickViewAngles[3];
    // The client think's records: the view angles plus bob kept for the
    // weapon, the damage received since the last frame and the kicks it gave.
    float viewBobPitch;
    float viewBobYaw;
    int32_t damageTaken;
    float damageDir[3];
    int32_t damageNoDir;
    float aimSpreadFraction;
    int32_t damageTime;  // level time of the last damage kick, minus 20
    float damageKickSide;
    float damageKickForward;
    // The bob and sway state the view and weapon bob carry between moves.
    float bobIdleFactor;
    int32_t bobIdleClock;
    float swayLastViewAngles[3];
    float swayOffset[3];
    float swayAngles[3];
    float weaponMoveRotation[3];
    float weaponKickAngles[3];
    float weaponKickVelocity[3];
    float weaponBobAngles[3];
    // What the use buttons act on and the level time it was chosen.
    EntityHandle useTarget;
    int32_t useStartTime;
    // Room for the fields the rest of the client code keeps; the record's
    // size is what the server reads by stride.
    uint8_t reserved[GAME_CLIENT_RECORD_SIZE - sizeof(PlayerNetState) - 680];
};
static_assert(sizeof(GameClient) == GAME_CLIENT_RECORD_SIZE);

// --- The level ----------------------------------------------------------------------

constexpr int MAX_TIMED_DAMAGE_ZONES = 512;
constexpr int MAX_TOUCH_NOTIFIES = 256;
constexpr int MAX_DROPPED_WEAPONS = 32;

struct TimedDamageZone
{
    float origin[3];
    int32_t endTime;
    float radiusSq;
    int32_t damage;
    int32_t interval;
    int32_t meansOfDeath;
    int32_t weapon;
    int32_t attacker;
};

struct TouchNotify
{
    uint16_t entityNum;
    uint16_t otherNum;
    int32_t entityUseCount;
    int32_t otherUseCount;
};

// The last tag position the scripts asked for: the level time, the entity
// number and the tag name (a script string holding one reference) of the
// last successful look-up, and the tag's world axes and origin.
struct EntityTagCache
{
    int32_t time;
    int32_t entnum;
    uint16_t name;
    float axisAndOrigin[4][3];
};

// The radar flags of the teams none, axis and allies.
constexpr int TEAM_RADAR_COUNT = 3;

// The level change a script asked for (one per level).
enum LevelExitState : int32_t
{
    LEVEL_EXIT_NONE = 0,
    LEVEL_EXIT_RESTART = 1,  // map_restart
    LEVEL_EXIT_MAP = 2,      // map
    LEVEL_EXIT_LEVEL = 3,    // exitlevel
};

// The overhead map in the world: the world x and y of its upper-left corner
// and its width and height measured along the map's axes (zero until a
// script sets the map).  The map's orientation is the level's north yaw
// (northYawSin, northYawCos).
struct MinimapFrame
{
    float upperLeft[2];
    float extent[2];
};

struct GameLevel
{
    GameClient *clients;
    gentity *gentities;
    int32_t num_entities;
    gentity *firstFreeEntity;
    gentity *lastFreeEntity;
    Sentient *sentients;
    Actor *actors;
    int32_t aiCorpseLimit;
    VehicleState *vehicles;
    int32_t logFile;
    int32_t initializing;
    int32_t clientSpawning;
    ObjectiveState objectives[MAX_OBJECTIVES];
    int32_t maxclients;
    int32_t framenum;
    int32_t time;
    int32_t previousTime;
    int32_t frameTime;
    int32_t startTime;
    int32_t teamScores[2];
    int32_t lastTriggerResetTime;
    int32_t ranksChanged;
    int32_t numConnectedClients;
    int32_t sortedClients[MAX_GAME_CLIENTS];
    char voteString[1024];
    char voteDisplayString[1024];
    int32_t voteTime;
    int32_t voteExecuteTime;
    int32_t voteYes;
    int32_t voteNo;
    int32_t numVotingClients;
    int32_t keepPersistentData;
    EntityHandle droppedWeapons[MAX_DROPPED_WEAPONS];
    float fogOpaqueDist;
    float fogOpaqueDistSq;
    int32_t cloneRingCursor;
    int32_t corpseRingCursor;
    TouchNotify pendingTouches[MAX_TOUCH_NOTIFIES];
    TouchNotify touchWork[MAX_TOUCH_NOTIFIES];
    int32_t numPendingTouches;
    int32_t numTouchWork;
    int32_t numDamageZones;  // highest used timed damage zone + 1
    int32_t weaponListDirty;
    int32_t weaponBitsDirty;
    int32_t currentEntityThink;
    int32_t scriptPrintChannel;
    float northYawCos;
    float northYawSin;
    int32_t playerIgnoreRadiusDamage;  // set by "radiusdamage" for its own call
    SpawnVarSet spawnVars;             // the block of the entity string being spawned
    int32_t manualNameChange;          // 1: a connected player's new name waits for updateclientnames
    EntityTagCache tagCache;           // the last tag position found for a script
    int32_t teamScoresChanged;         // set by setteamscore
    uint8_t teamHasRadar[TEAM_RADAR_COUNT];
    int32_t exitState;                  // a LevelExitState: the level change a script made
    int32_t ignorePlayersRadiusDamage;  // what radiusdamage copies into playerIgnoreRadiusDamage
    MinimapFrame minimap;               // the overhead map set by "setminimap"
};

extern GameLevel level;
extern gentity g_entities[MAX_GENTITIES];
extern GameClient g_clients[MAX_GAME_CLIENTS];
extern TimedDamageZone g_damageZones[MAX_TIMED_DAMAGE_ZONES];

// --- Entity handler table -----------------------------------------------------------

constexpr int ENT_HANDLER_COUNT = 29;

enum EntityHandlerRow : uint8_t
{
    ENT_HANDLER_NULL = 0,
    ENT_HANDLER_ACTOR_INIT = 1,
    ENT_HANDLER_ACTOR = 2,
    ENT_HANDLER_ACTOR_CORPSE = 3,
    ENT_HANDLER_TRIGGER_MULTIPLE = 4,
    ENT_HANDLER_TRIGGER_HURT = 5,
    ENT_HANDLER_TRIGGER_HURT_TOUCH = 6,
    ENT_HANDLER_TRIGGER_DAMAGE = 7,
    ENT_HANDLER_SCRIPT_MOVER = 8,
    ENT_HANDLER_SCRIPT_MODEL = 9,
    ENT_HANDLER_GRENADE = 10,
    ENT_HANDLER_TIMED_OBJECT = 11,
    ENT_HANDLER_ROCKET = 12,
    ENT_HANDLER_CLIENT = 13,
    ENT_HANDLER_CLIENT_SPECTATOR = 14,
    ENT_HANDLER_CLIENT_DEAD = 15,
    ENT_HANDLER_PLAYER_CLONE = 16,
    ENT_HANDLER_TURRET_INIT = 17,
    ENT_HANDLER_TURRET = 18,
    ENT_HANDLER_DROPPED_ITEM = 19,
    ENT_HANDLER_ITEM_INIT = 20,
    ENT_HANDLER_ITEM = 21,
    ENT_HANDLER_TRIGGER_USE = 22,
    ENT_HANDLER_PRIMARY_LIGHT = 23,
    ENT_HANDLER_FREE_NEXT_THINK = 24,
    ENT_HANDLER_VEHICLE_INIT = 25,
    ENT_HANDLER_VEHICLE = 26,
    ENT_HANDLER_VEHICLE_FREE = 27,
    ENT_HANDLER_HELICOPTER = 28,
};

struct EntityHandler
{
    void (*think)(gentity *ent);
    void (*reached)(gentity *ent);
    void (*blocked)(gentity *ent, gentity *other);
    void (*touch)(gentity *ent, gentity *other, int touched);
    void (*use)(gentity *ent, gentity *other, gentity *activator);
    void (*pain)(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                 int hitLoc, int weapon);
    void (*die)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
    void (*entinfo)(gentity *ent, float *offset);
    void (*controller)(const gentity *ent, int *partBits);
    int32_t methodOfDeath;
    int32_t splashMethodOfDeath;
};
extern const EntityHandler entityHandlers[ENT_HANDLER_COUNT];
// The row of an entity; a byte outside the table is a drop-level error.
const EntityHandler &G_EntityHandler(const gentity *ent);

// --- Means of death and hit locations -----------------------------------------------

enum MeansOfDeath : int32_t
{
    MOD_UNKNOWN = 0,
    MOD_PISTOL_BULLET = 1,
    MOD_RIFLE_BULLET = 2,
    MOD_GRENADE = 3,
    MOD_GRENADE_SPLASH = 4,
    MOD_PROJECTILE = 5,
    MOD_PROJECTILE_SPLASH = 6,
    MOD_MELEE = 7,
    MOD_BAYONET = 8,
    MOD_HEAD_SHOT = 9,
    MOD_CRUSH = 10,
    MOD_TELEFRAG = 11,
    MOD_FALLING = 12,
    MOD_SUICIDE = 13,
    MOD_TRIGGER_HURT = 14,
    MOD_EXPLOSIVE = 15,
    MOD_IMPACT = 16,
    MOD_BURNED = 17,
    MOD_HIT_BY_OBJECT = 18,
    MOD_DROWN = 19,
    MOD_COUNT = 20,
};

constexpr int HITLOC_COUNT = 19;

// --- Game-world services the AI uses ----------------------------------------------------

// --- Entity handles ------------------------------------------------------------------

constexpr int ENT_HANDLE_NODE_COUNT = 4096;
constexpr int MAX_SENTIENTS = 80;

// Level start: every node free, no entity or sentient ring.
void EntHandle_InitRegistry();
// Points the handle at the entity (null clears it).  A handle whose node index
// or number is damaged is emptied and a drop-level error raised.
void EntHandle_Set(EntityHandle *handle, gentity *target);
// The same for the sentient of index sentientIndex (0..79), kept as index + 1.
void SentientHandle_Set(EntityHandle *handle, Sentient *target, int sentientIndex);
// Clears every handle that points at the entity (or sentient) and frees their nodes.
void EntHandle_ClearAll(gentity *ent);
void SentientHandle_ClearAll(int sentientIndex);
// The entity a handle points at, or null; a number beyond the array is a drop-level error.
gentity *EntHandle_Target(const EntityHandle &handle);
// Live node count (for tests and the benchmark): how many handles point somewhere.
int EntHandle_LiveCount();

// g_connectpaths 2: a path-building run, in which no script runs and no
// client connects.
constexpr int CONNECT_PATHS_BUILD_ONLY = 2;

// The game's dvar records, declared by G_RegisterGameDvars.
extern const DvarRecord *sv_cheats;
extern const DvarRecord *g_gametype;
extern const DvarRecord *g_maxclients;
extern const DvarRecord *g_log;
extern const DvarRecord *g_logTimeStampInSeconds;
extern const DvarRecord *g_logSync;
extern const DvarRecord *g_password;
extern const DvarRecord *g_banIPs;
extern const DvarRecord *g_dedicated;
extern const DvarRecord *g_speed;
extern const DvarRecord *g_gravity;
extern const DvarRecord *g_oldVoting;
extern const DvarRecord *g_listEntity;
extern const DvarRecord *g_dumpAnims;
extern const DvarRecord *ai_corpseCount;
extern const DvarRecord *g_clonePlayerMaxVelocity;
extern const DvarRecord *ai_playerNearAccuracy;
extern const DvarRecord *ai_playerNearRange;
extern const DvarRecord *ai_playerFarAccuracy;
extern const DvarRecord *ai_playerFarRange;
extern const DvarRecord *voice_global;
extern const DvarRecord *voice_localEcho;
extern const DvarRecord *voice_deadChat;
// The rest in declaration order; sv_cheats is the server's record (the game
// declares the dvar again), g_connectpaths is in game/game.h.
extern const DvarRecord *g_erroronpathsnotconnected;
extern const DvarRecord *g_gamename;   // "gamename"
extern const DvarRecord *g_gamedate;   // "gamedate"
extern const DvarRecord *g_svMapname;  // "sv_mapname"
extern const DvarRecord *ui_maxclients;
extern const DvarRecord *g_synchronousClients;
extern const DvarRecord *g_knockback;
extern const DvarRecord *g_maxDroppedWeapons;
extern const DvarRecord *g_inactivity;
extern const DvarRecord *ai_enableBadPlaces;
extern const DvarRecord *ai_showBadPlaces;
extern const DvarRecord *g_ai;
extern const DvarRecord *g_spawnai;
extern const DvarRecord *ai_disableSpawn;
extern const DvarRecord *ai_pathNegotiationOverlapCost;
extern const DvarRecord *ai_noDodge;
extern const DvarRecord *ai_pathMomentum;
extern const DvarRecord *ai_moveOrientMode;
extern const DvarRecord *ai_eventDistFootstep;
extern const DvarRecord *ai_eventDistFootstepLite;
extern const DvarRecord *ai_eventDistNewEnemy;
extern const DvarRecord *ai_eventDistPain;
extern const DvarRecord *ai_eventDistDeath;
extern const DvarRecord *ai_eventDistExplosion;
// The game's dvars that the AI, the vehicles and the destructibles read: the
// damage and animation-delta debugging, the entity-information distance, the
// destructibles' shielding share and the vehicle perks' scales.
extern const DvarRecord *g_debugDamage;
extern const DvarRecord *ai_debugAnimDeltas;
extern const DvarRecord *g_entinfo_maxdist;
extern const DvarRecord *vehicle_damage_max_shielding;
extern const DvarRecord *vehicle_perk_boost_speed_increase;
extern const DvarRecord *vehicle_perk_boost_acceleration_multiplier;
extern const DvarRecord *vehicle_perk_leadfoot_speed_increase;

void G_TraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                int passEntityNum, int contentMask, int a, int b);
// Advances the entity's animation tree by the frame time; with flag set one
// pending animation notify is sent.  Non-zero while notifies are left.
int G_AdvanceEntityAnimation(gentity *ent, int flag);
// Turns one event of the player's event ring into its game effect (the
// footsteps and jumps among them are what actors hear of players).
void G_HandleClientEvents(PlayerNetState *ps, gentity *ent, int event, int parm);
// Adds an event to the entity's ring of four (a player's goes into its player state).
void G_QueueEntityEvent(gentity *ent, int event, int eventParm);
// The entity of an entity argument; another class raises "not an entity".
gentity *G_ScriptArgEntity(int argIndex);
// The world yaws (degrees) of the two ends of a turret entity's arc; false
// when the entity has no turret.
bool G_TurretYawArc(const gentity *ent, float *minYaw, float *maxYaw);

// The type of a script-visible field of a game record (entity, client, hud
// element, actor, sentient, path node); codes 12 and 14 name no type.
enum ScriptFieldType : int32_t
{
    F_INT = 0,
    F_SHORT = 1,
    F_BYTE = 2,
    F_FLOAT = 3,
    F_CSTRING = 4,
    F_STRING = 5,
    F_VECTOR = 6,
    F_ENTITY = 7,
    F_ENTHANDLE = 8,
    F_ACTOR = 9,
    F_SENTIENT = 10,
    F_SENTIENTHANDLE = 11,
    F_PATHNODE = 13,
    F_VECTORHACK = 15,
    F_OBJECT = 16,
    F_MODEL = 17,
    F_FLAGS = 18,
};

// Field index of the entity class: the top two bits choose the table, the
// low 14 bits the row.
constexpr int FIELD_TABLE_MASK = 0xC000;
constexpr int FIELD_ROW_MASK = 0x3FFF;
constexpr int FIELD_TABLE_ENTITY = 0x0000;
constexpr int FIELD_TABLE_SENTIENT = 0x4000;
constexpr int FIELD_TABLE_ACTOR = 0x8000;
constexpr int FIELD_TABLE_CLIENT = 0xC000;

// The generic access to a field of a record by its type: the field lies
// offset bytes into the record; mask is the bit mask of a flag field.
void G_PushFieldToScript(void *record, ScriptFieldType type, int offset, int mask);
void G_SetFieldFromScript(void *record, ScriptFieldType type, int offset, int argIndex, int mask);

// The script string of a text with its escapes resolved ("\n" a line
// break, a backslash and another character a backslash).  A text over
// MAX_SPAWN_STRING_CHARS with its terminator is a drop-level error.
uint32_t G_NewString(const char *text);

void G_PlayerEyePosition(const PlayerNetState *ps, float *out);

// --- What the AI's senses use -------------------------------------------------------
extern const DvarRecord *ai_eventDistGrenadePing;
extern const DvarRecord *ai_eventDistProjPing;
extern const DvarRecord *ai_eventDistGunShot;
extern const DvarRecord *ai_eventDistSilencedShot;
extern const DvarRecord *ai_eventDistBullet;
extern const DvarRecord *ai_eventDistProjImpact;
extern const DvarRecord *ai_eventDistBadPlace;
extern const DvarRecord *ai_threatUpdateInterval;
extern const DvarRecord *ai_foliageSeeThroughDist;
extern const DvarRecord *ai_meleeRange;
extern const DvarRecord *ai_meleeWidth;
extern const DvarRecord *ai_meleeHeight;
extern const DvarRecord *ai_maxAttackerCount;
extern const DvarRecord *ai_noPathToEnemyGiveupTime;
extern const DvarRecord *g_aiEventDump;
extern const DvarRecord *ai_showPotentialThreatDir;

// The script string of a model index's name.
uint32_t G_ModelNameForIndex(int modelIndex);
struct BoneMatrix;
const BoneMatrix *G_EntityTagMatrix(gentity *ent, uint32_t tagName);
// The world axis and origin of a bone matrix of the entity's model instance.
void G_BoneMatrixToWorld(const gentity *ent, const BoneMatrix *bone, float (*out)[3]);
struct WeaponFireParams
{
    float forward[3];
    float right[3];
    float up[3];
    float muzzle[3];
    float gunForward[3];
    WeaponDef *weaponDef;
};
// Returns the entity hit, or null.
gentity *G_MeleeWithAntilag(gentity *ent, const WeaponFireParams *params, float range, float width, float height,
                            int fireTime);

// --- What the actor road uses of the game's entities ---------------------------------

gentity *G_Spawn();
void G_FreeEntity(gentity *ent);
// The animation tree of an AI-corpse slot (0..7), null before the level has one.
XAnimTree *G_AiCorpseTree(int slot);
gentity *G_SpawnEventEntity(const float *point, int event);
void G_RebuildEntityDObj(gentity *ent);
// Runs the level's "corescripts/delete" main as a thread on the entity.
void G_StartDeleteThread(gentity *ent);
void G_SetEntityOrigin(gentity *ent, const float *origin);
void G_SetEntityAngles(gentity *ent, const float *angles);
// A spawner's field values (strings with their references) and script
// fields onto what it spawns.
void G_CopyEntityFieldValues(gentity *dest, const gentity *source);
void G_CopyEntityScriptFields(gentity *dest, const gentity *source);
// The one road by which anything is hurt.  mod is 0..19; weapon -1 takes the
// inflictor's (or attacker's) weapon.
void G_InflictDamage(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                     int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                     int timeOffset);
// The constant string of a means of death; 0 outside 0..19.
uint32_t G_MeansOfDeathNameString(int mod);
// Fire reaching a "trigger_damage" entity (one that answers fire) at a point,
// moving along a direction: it is notified "damage" and hit.
void G_FireDamageTrigger(gentity *trigger, gentity *attacker, int damage, const float *point, int meansOfDeath,
                         const float *dir);
// The script string of hit location n; 0 outside 0..18.
uint32_t G_HitLocationNameString(int hitLoc);
void G_ActorKilledCallback(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                           const float *dir, int hitLoc, int timeOffset);
// The touches of an entity standing among triggers, items and other entities.
void G_TouchEntityTriggers(gentity *ent);
// Damage from fast physics objects about to strike the entity: each body
// moving faster than 88 units per second that will overlap the entity's
// box within 0.15 s deals 500.
void G_CheckPhysicsObjectImpacts(gentity *ent);
void G_UpdateAttachedEntityPosition(gentity *ent);
