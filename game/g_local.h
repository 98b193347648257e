// The game world's own records and the operations its sources share: the
// level and its entities, clients from connect to disconnect, damage, items,
// missiles, turrets, hud elements, spawning, triggers, events and the game
// log.  Game-world sources are named game/g_*.cpp.  Only the game folder and
// its tests include this header; other subsystems use game/game.h, and the
// game script library has its own game/g_scr_local.h.
#pragma once

#include "game/game.h"

#include "game/g_world.h"

// --- Entities (allocation, events, rings, attachment, models, random numbers) --------

// The record of a number; a number outside 0..1023 is a drop-level error.
gentity *G_EntityForNumber(int number);
int G_EntityNumber(const gentity *ent);
void G_PlaySoundAliasAtPoint(const float *point, uint16_t soundIndex);
gentity *G_SpawnCloneRingEntity();
gentity *G_SpawnCorpseRingEntity();
void G_PlaySoundAliasByName(int entityNum, const char *aliasName);
void G_PlaySoundAliasAsMaster(gentity *ent, uint16_t soundIndex);
// Marks a record in use as G_Spawn leaves it (also a connecting player's entity).
void G_InitEntityRecord(gentity *ent);
// What other records may hold of an entity that goes (by its flags bits).
void G_ClearEntityReferences(gentity *ent);
void G_FreeEntitySkeleton(gentity *ent);
// Every slot below the entity count: "%4i: '%s', origin: %f %f %f".
void G_PrintEntityList();
void G_ClearEntityFlag0x10Think(gentity *ent);

int G_AttachEntityToTag(gentity *ent, gentity *parent, uint32_t tagName);
int G_AttachEntityToTagWithOffset(gentity *ent, gentity *parent, uint32_t tagName, const float *originOffset,
                                  const float *angleOffset);
int G_AttachEntityToTagKeepOffset(gentity *ent, gentity *parent, uint32_t tagName);
void G_DetachFromParentTag(gentity *ent);
void G_UpdatePlayerTagLink(gentity *ent);
void G_RefreshTagLink(gentity *ent, int keepIfPossible);
void G_RefreshTagChildren(gentity *ent, int keepIfPossible);
void G_GetEntityTagOrientation(gentity *ent, int boneIndex, float (*axisAndOrigin)[3]);
void G_GetEntityTagOrigin(gentity *ent, int boneIndex, float *origin);
int G_GetEntityTagOrientationByName(gentity *ent, uint32_t tagName, float (*axisAndOrigin)[3]);
int G_GetEntityTagOriginByName(gentity *ent, uint32_t tagName, float *origin);
void G_TraceAlongTagForward(gentity *ent, TraceResult *trace, int gunIndex);
int G_AttachModel(gentity *ent, const char *modelName, uint32_t tagName, int flag);
int G_RemoveAttachedModel(gentity *ent, const char *modelName, uint32_t tagName);
void G_DetachAllModels(gentity *ent);
void G_OverrideModel(int modelIndex, const char *modelName);
bool G_IsModelIndexDefault(int modelIndex);
void G_EntityBoundsCenter(const gentity *ent, float *point);
void G_TelefragPlayersInBounds(gentity *ent);
// Sets a player's view angles (the client code).
void G_SetPlayerViewAngles(gentity *ent, const float *angles);

float G_RandomFloat();
int G_RandomInt();
float G_RandomFloatInRange(float min, float max);
float G_RandomSignedUnit();

// --- Config-string indices and entity utilities --------------------------------------

constexpr int CS_FOGVARS = 9;
constexpr int CS_WINNER_INFO = 19;
constexpr int CS_LOCALIZED_STRINGS = 309;
constexpr int MAX_LOCALIZED_STRINGS = 1023;
constexpr int CS_MODELS = 1350;
constexpr int MAX_MODELS = 512;
constexpr int CS_SOUND_ALIASES = 1862;
constexpr int MAX_SOUND_ALIASES = 256;
constexpr int CS_EFFECTS = 2118;
constexpr int MAX_EFFECTS = 196;
constexpr int CS_SHELLSHOCKS = 2570;
constexpr int MAX_SHELLSHOCKS = 16;
constexpr int CS_MATERIALS = 2618;
constexpr int MAX_MATERIALS = 256;
constexpr int CS_WEAPON_NAMES = 2874;
constexpr int CS_TAG_NAMES = 2898;
constexpr int MAX_TAG_NAMES = 32;
constexpr int CS_REGISTERED_WEAPONS = 2930;

int G_FindConfigstringIndex(const char *name, int first, int slots, int create, const char *kind);
int G_ShellshockConfigIndex(const char *name);
int G_EffectConfigIndex(const char *name);
int G_MaterialConfigIndex(const char *name);
int G_TagNameConfigIndex(const char *tagName);
int G_LocalizedStringConfigIndex(const char *text);
int G_ModelIndex(const char *modelName);
void G_SetEntityModel(gentity *ent, const char *modelName);
int G_ModelBoundsForIndex(int modelIndex, float *mins, float *maxs);
struct XModel;
// The model registered for a model index (null when none).
XModel *G_CachedModelForIndex(int modelIndex);
// Stores a model under a model index (1 to 511) without touching its config string.
void G_SetCachedModel(int modelIndex, XModel *model);
// Forgets every registered model (the level's models go with its hunk).
void G_ClearCachedModels();
void G_PlaySoundAliasEvent(gentity *ent, uint16_t aliasIndex);
int G_QueueClientEventWithParm(gentity *ent, int event, int eventParm);
void G_SetEntityBroadcast(gentity *ent);
void G_SetFreeAfterEvent(gentity *ent);
gentity *G_FindEntityByStringField(gentity *from, int fieldOffset, uint32_t stringId);
gentity *G_FindEntityByTextField(gentity *from, int fieldOffset, const char *text);
const char *G_EntityTypeName(const gentity *ent);
const char *G_EntityTypeNameForIndex(int eType);
void G_SetScriptStringText(uint16_t *slot, const char *text);
// The code offset of "corescripts/delete" main, kept by the level-script load pass (0 none).
int G_DeleteScriptEntryPoint();
void G_CalcEntityBone(gentity *ent, int boneIndex);
struct BoneMatrix;
const BoneMatrix *G_EntityBoneMatrix(gentity *ent, int boneIndex);
void G_CalcTagParentAxis(gentity *ent, float (*out)[3]);
void G_CalcAttachedEntityMatrix(gentity *ent, float (*out)[3]);
void G_ApplyTagTransform(gentity *ent, int mode);
void G_CaptureTagOffset(gentity *ent, int rotationOnly);
void G_SetClientViewClamp(GameClient *client, const float *baseAngles);

// --- Game start, shutdown and dvars ------------------------------------------------

constexpr const char GAME_NAME[] = "Ironmarch: Ashfall";

// Declares every game dvar (and those of the other game parts) in its fixed
// order and keeps the records; a dvar that exists keeps its value.
void Missile_RegisterDvars();
void Missile_RegisterDebugDvars();
void Grenade_RegisterDvars();
// Declares g_connectpaths; true when this is a path-building run.
bool G_IsPathBuildingRun();
extern const DvarRecord *ai_playerNearAccuracy;
extern const DvarRecord *ai_playerNearRange;
extern const DvarRecord *ai_playerFarAccuracy;
extern const DvarRecord *ai_playerFarRange;
extern const DvarRecord *ai_friendlySuppression;
extern const DvarRecord *ai_friendlySuppressionDist;
extern const DvarRecord *bullet_penetrationEnabled;
extern const DvarRecord *g_motd;
extern const DvarRecord *g_playerCollisionEjectSpeed;
extern const DvarRecord *g_dropForwardSpeed;
extern const DvarRecord *g_dropUpSpeedBase;
extern const DvarRecord *g_dropUpSpeedRand;
extern const DvarRecord *g_dropHorzSpeedRand;
extern const DvarRecord *g_clonePlayerMaxVelocity;
extern const DvarRecord *g_allowVote;
extern const DvarRecord *g_allow_teamchange;
extern const DvarRecord *g_deadChat;
extern const DvarRecord *g_voiceChatTalkingDuration;
extern const DvarRecord *g_TeamIcon_Allies;
extern const DvarRecord *g_TeamIcon_Axis;
extern const DvarRecord *g_TeamIcon_Free;
extern const DvarRecord *g_TeamIcon_Spectator;
extern const DvarRecord *g_ScoresColor_MyTeam;
extern const DvarRecord *g_ScoresColor_EnemyTeam;
extern const DvarRecord *g_ScoresColor_Spectator;
extern const DvarRecord *g_ScoresColor_Free;
extern const DvarRecord *g_ScoresColor_Allies;
extern const DvarRecord *g_ScoresColor_Axis;
extern const DvarRecord *g_TeamName_Allies;
extern const DvarRecord *g_TeamName_Axis;
extern const DvarRecord *g_TeamColor_Allies;
extern const DvarRecord *g_TeamColor_Axis;
extern const DvarRecord *g_TeamColor_MyTeam;
extern const DvarRecord *g_TeamColor_EnemyTeam;
extern const DvarRecord *g_TeamColor_MyTeamAlt;
extern const DvarRecord *g_TeamColor_EnemyTeamAlt;
extern const DvarRecord *g_TeamColor_Squad;
extern const DvarRecord *g_TeamColor_Spectator;
extern const DvarRecord *g_TeamColor_Free;
extern const DvarRecord *g_smoothClients;
extern const DvarRecord *g_antilag;
extern const DvarRecord *g_voteAbstainWeight;
extern const DvarRecord *g_no_script_spam;
extern const DvarRecord *g_friendlyfireDist;
extern const DvarRecord *g_friendlyNameDist;
extern const DvarRecord *player_throwbackInnerRadius;
extern const DvarRecord *player_throwbackOuterRadius;
extern const DvarRecord *player_MGUseRadius;
// A vehicle entity's handler row, contents, type and links, and its record's
// pose taken from the entity (spawning a vehicle or a player helicopter).
void VEH_InitVehicleEntity(gentity *ent, VehicleState *veh, int defIndex);
void VEH_InitVehicleState(gentity *ent, VehicleState *veh);
extern const DvarRecord *vehicle_useRadius;
extern const DvarRecord *g_minGrenadeDamageSpeed;
extern const DvarRecord *g_compassShowEnemies;
extern const DvarRecord *g_pickupPrints;  // "pickupPrints"
extern const DvarRecord *g_revive;
extern const DvarRecord *g_useholdtime;
extern const DvarRecord *g_useholdspawndelay;
extern const DvarRecord *g_redCrosshairs;
extern const DvarRecord *g_mantleBlockTimeBuffer;
extern const DvarRecord *vehGunnerSplashDamage;
extern const DvarRecord *g_fogColorReadOnly;
extern const DvarRecord *g_fogStartDistReadOnly;
extern const DvarRecord *g_fogHalfDistReadOnly;
extern const DvarRecord *vehicle_switch_seat_delay;
extern const DvarRecord *vehicle_damage_zone_front;
extern const DvarRecord *vehicle_damage_zone_side;
extern const DvarRecord *vehicle_damage_zone_rear;
extern const DvarRecord *vehicle_damage_zone_under;
extern const DvarRecord *vehicle_damage_bullet;
extern const DvarRecord *vehicle_damage_grenade;
extern const DvarRecord *vehicle_damage_projectile;
extern const DvarRecord *vehicle_damage_leaping_mine;
extern const DvarRecord *vehicle_damage_satchel_charge;
extern const DvarRecord *vehicle_damage_sticky_grenade;
extern const DvarRecord *vehicle_piece_damagesfx_threshold;
extern const DvarRecord *vehicle_destructible_damage_grenade;
extern const DvarRecord *vehicle_destructible_damage_leaping_mine;
extern const DvarRecord *vehicle_destructible_damage_satchel_charge;
extern const DvarRecord *vehicle_destructible_damage_sticky_grenade;
extern const DvarRecord *vehicle_destructible_damage_grenade_radius;
extern const DvarRecord *vehicle_destructible_damage_leaping_mine_radius;
extern const DvarRecord *vehicle_destructible_damage_satchel_charge_radius;
extern const DvarRecord *vehicle_destructible_damage_sticky_grenade_radius;
extern const DvarRecord *vehicle_destructible_damage_projectile_radius;
extern const DvarRecord *vehicle_perk_boost_interval_seconds;
extern const DvarRecord *g_turretServerPitchMin;
extern const DvarRecord *g_turretServerPitchMax;
extern const DvarRecord *g_turretBipodOffset;
extern const DvarRecord *g_UseServerTurretSound;
extern const DvarRecord *missilePlungeMaxSlope;
extern const DvarRecord *missilePlungeUpAccel;
extern const DvarRecord *missileLoftClimbHeightDirect;
extern const DvarRecord *missileLoftClimbHeightTop;
extern const DvarRecord *missileLoftClimbAngleDirect;
extern const DvarRecord *missileLoftClimbAngleTop;
extern const DvarRecord *missileLoftClimbCeilingDirect;
extern const DvarRecord *missileLoftClimbCeilingTop;
extern const DvarRecord *missileLoftTurnRateDirect;
extern const DvarRecord *missileLoftTurnRateTop;
extern const DvarRecord *missileLoftAccelClimb;
extern const DvarRecord *missileLoftAccelDescend;
extern const DvarRecord *missileLoftSpeedLimitClimb;
extern const DvarRecord *missileLoftSpeedLimitDescend;
extern const DvarRecord *missileLoftTurnDecel;
extern const DvarRecord *missileLoftClimbToOwner;
extern const DvarRecord *missileWaterMaxDepth;
extern const DvarRecord *missileFirebottleBlobNum;
extern const DvarRecord *missileFirebottleBlobTime;
extern const DvarRecord *missileDebugDraw;
extern const DvarRecord *missileDebugText;
extern const DvarRecord *missileDebugAttractors;
extern const DvarRecord *g_debugBullets;
extern const DvarRecord *ai_showNodes;
extern const DvarRecord *ai_showNodesDist;
extern const DvarRecord *ai_showNearestNode;
extern const DvarRecord *ai_showVisData;
extern const DvarRecord *ai_showVisDataDist;
extern const DvarRecord *ai_showPaths;
extern const DvarRecord *ai_debugFindPath;
extern const DvarRecord *ai_debugFindPathDirect;
extern const DvarRecord *ai_debugFindPathWidth;
extern const DvarRecord *ai_debugFindPathLock;
extern const DvarRecord *ai_debugClaimedNodes;
extern const DvarRecord *ai_debugCoverEntityNum;
extern const DvarRecord *ai_showDodge;
extern const DvarRecord *ai_debugMayMove;
extern const DvarRecord *ai_showVolume;
extern const DvarRecord *ai_debugThreatSelection;
extern const DvarRecord *ai_debugMeleeAttackSpots;
extern const DvarRecord *ai_debugEntIndex;
extern const DvarRecord *g_entinfo;
extern const DvarRecord *g_entinfo_type;
extern const DvarRecord *g_entinfo_AItext;
extern const DvarRecord *g_entinfo_scale;
extern const DvarRecord *g_debugLocDamage;
extern const DvarRecord *melee_debug;
extern const DvarRecord *radius_damage_debug;
extern const DvarRecord *g_vehicleDebug;
extern const DvarRecord *g_vehicleTexScrollScale;

// --- Game frame ------------------------------------------------------------------------

void G_RunEntityFrame(gentity *ent);
void G_RunEntityThink(gentity *ent);
void G_RunEntityNotetracks(gentity *ent);
void G_AddTimedDamageZone(const float *origin, float radius, int damage, float interval, float duration,
                          int meansOfDeath, int weapon, int attacker);
// Queues a "trigger" notification of ent with other for the next frame.
void G_QueueTouchNotify(gentity *ent, gentity *other);

// --- Traces ------------------------------------------------------------------------------

void G_TracePointHitModels(TraceResult *result, const float *start, const float *end, int passEntityNum,
                           int contentMask, int priority);
void G_TracePointHitModelsNoOwnerSkip(TraceResult *result, const float *start, const float *end, int passEntityNum,
                                      int contentMask, int priority);
void G_WorldTraceBox(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                     int passEntityNum, int contentMask);
bool G_TraceIsUnobstructed(const float *start, const float *mins, const float *maxs, const float *end,
                           int passEntityNum, int contentMask);
bool G_LineTracePassed(const float *start, const float *end, int passEntityNum, int passEntityNum2, int contentMask,
                       int priority);
bool G_SightTracePassed(int *hit, const float *start, const float *end, int passEntityNum, int contentMask);
void G_DebugDrawNothing();

// --- Game start and frame helpers ------------------------------------------------------

// Reports a step to the observer, if any, then takes it.
void G_Step(const char *step);
#define G_STEP(call) (G_Step(#call), call)

struct BgAnimData;
// The game's shared player-animation record (bgs points at it while the
// game runs its frame and its start).
extern BgAnimData level_bgs;
XAnimTree *G_ClientAnimTree(int clientNum);
int G_LevelTime();
int G_DeathsOfClient(int clientNum);
bool G_IsConnectPathsOnlyRun();
// Config string 9 and the fog distances from a fog text.
void G_SetFog(const char *text);
int G_WriteGameLog(const char *fmt, ...) ATTR_PRINTF(1, 2);
void G_RegisterConstStrings();
uint16_t G_RegisterConstString(const char *text);
void G_CorpseThink(gentity *ent);
void G_ToggleHurtTrigger(gentity *ent, gentity *other, gentity *activator);
void G_UseNothing(gentity *ent, gentity *other, gentity *activator);
void G_EntInfoGeneric(gentity *ent, float *offset);
void G_EntInfoItem(gentity *ent, float *offset);

// The firing record of one shot.

// --- Script fields of game objects ----------------------------------------------------

// One row of the entity field table: the map key and script field name
// (letter case ignored), where the value lives in gentity, its type, and the
// setter a script assignment uses (null: the generic setter).
struct EntityFieldDef
{
    const char *name;
    int32_t offset;
    ScriptFieldType type;
    void (*setter)(gentity *ent, int fieldIndex);
};
constexpr int ENTITY_FIELD_COUNT = 12;
extern const EntityFieldDef entityFields[ENTITY_FIELD_COUNT];
void G_ReadOnlyEntityField(gentity *ent, int fieldIndex);
void G_SetOriginField(gentity *ent, int fieldIndex);
void G_SetAnglesField(gentity *ent, int fieldIndex);
void G_SetHealthField(gentity *ent, int fieldIndex);
// Registers the field names of the entity class with the script engine:
// the entity table's rows, then the actor (0x8000 + row), sentient
// (0x4000 + row) and client (0xC000 + row) tables.
void G_RegisterEntityFields();

// Pushes the entity's field (nothing when the entity lacks the field's record).
void G_GetEntityField(int entnum, int fieldIndex);

void G_PushEntityToScript(gentity *ent);
void G_PushHudElemToScript(int hudElemSlot);
// Pushes the entity, or undefined for null.
void G_PushEntityOrUndefined(gentity *ent);
// Runs the function with the entity as self; its result stays on the stack.
void G_CallEntityFunction(gentity *ent, int functionHandle, int argCount);
// Pops the top value into the named script field of the entity's object.
void G_SetEntityScriptField(gentity *ent, uint32_t fieldName);
// The slot of a hud element argument; another class raises "not a hudelem".
int G_ScriptArgHudElem(int argIndex);
// Sends "death" to the hud element's object, releases its strings and frees the object.
void G_FreeHudElemScriptObject(int hudElemSlot);
// What an entity that goes holds of the scripts: its string fields, the
// tags of its attached models and its script object.
void G_ReleaseEntityScriptState(gentity *ent);

// The client field table (the player's rows, 0xC000 + row).
constexpr int CLIENT_FIELD_COUNT = 21;
void G_RegisterClientFields();
void G_GetClientField(GameClient *client, int row);
void G_SetClientField(GameClient *client, int row);
// The hud element field table (object class 1, field index = row).
void HudSlot_GetField(int hudElemSlot, int fieldIndex);
void HudSlot_SetField(int hudElemSlot, int fieldIndex);
void HudSlot_ReleaseStringFields(int hudElemSlot);

// --- Map entity spawning -------------------------------------------------------------

// Config strings the map's entities fill.
constexpr int CS_GAME_NAME = 2;
constexpr int CS_MAP_MESSAGE = 3;
constexpr int CS_MOTD = 10;
constexpr int CS_AMBIENT_TRACK = 1341;
constexpr int CS_NORTH_YAW = 1342;
constexpr int CS_DESTRUCTIBLES = 2963;
constexpr int MAX_DESTRUCTIBLE_DEFS = 64;
// G_NewString's limit, the terminator counted.
constexpr int MAX_SPAWN_STRING_CHARS = 16384;
// A name from the map that becomes a file path or a config string (model,
// destructible definition, ambient track, weapon, north yaw) holds at most
// this many characters; a longer one ends the map.
constexpr int MAX_SPAWN_NAME_CHARS = 63;

// Loads the key-type files ("mapeditor", "txt"): the value types of map keys
// that the entity field table lacks.
void G_LoadSpawnKeyTypes();
// The lookups of the block being spawned (level.spawnVars); each returns
// whether the key was present.  The numeric forms convert the value, or the
// default text when the key is absent.
int G_LevelSpawnVar(const char *key, const char *defaultValue, const char **out);
int G_LevelSpawnVarInt(const char *key, const char *defaultValue, int *out);
int G_LevelSpawnVarFloat(const char *key, const char *defaultValue, float *out);
int G_LevelSpawnVarVector(const char *key, const char *defaultValue, float *out);
// Copies the next token of the entity string into the buffer; 0 when the
// text was already exhausted.
int G_NextEntityToken(char *buffer, int size);
// "(%i %i %i)" of a vector, in one of 8 rotating buffers.
const char *G_FormatIntVector(const float *vector);
// Turns the game's entity string into the level's entities: the world's
// block first, then one entity per block that the server keeps.
void SpawnEntities();
// Runs the spawn function of an entity a script made with its classname set:
// 1 on success, 0 (with a console line) when it cannot be spawned.
int G_CallSpawnEntity(gentity *ent);
// Creates the script structs of the entity string's "script_struct" blocks.
void G_SpawnScriptStructs();
// Sets a key of the block on an entity: a field of the entity field table,
// or a script field for a key the key-type files know.
void G_ApplySpawnVar(const char *key, const char *value, gentity *ent);

// What G_AssignDestructibleIndex gives when no slot was assigned.
enum DestructibleSlotFailure : int32_t
{
    DESTRUCTIBLE_SLOTS_FULL = -1,     // all 64 slots hold other names
    DESTRUCTIBLE_NAME_TOO_LONG = -2,  // over MAX_SPAWN_NAME_CHARS characters
};
// Gives the entity the destructible-definition slot of a name (taking a free
// one when the name is new): the slot 0..63, stored in the entity's state
// with its destructible flag; or a DestructibleSlotFailure, and the entity
// is left as it was.
int G_AssignDestructibleIndex(gentity *ent, const char *name);
// The reason of a failure of G_AssignDestructibleIndex, for the caller's
// error (a temporary text).
const char *G_DestructibleSlotFailureText(int result);

// The spawn function of "script_vehicle_collmap" (game/g_scr_ent_misc.cpp).
void SP_script_vehicle_collmap(gentity *ent);

// --- Level scripts and game-type callbacks ----------------------------------------------

// The code offsets the level's load pass keeps (0 none).
struct LevelScriptEntryPoints
{
    int32_t deleteMain;
    int32_t initStructs;
    int32_t createStruct;
    int32_t levelMain;
    int32_t gametypeMain;
    int32_t startGameType;
    int32_t playerConnect;
    int32_t playerDisconnect;
    int32_t playerDamage;
    int32_t playerKilled;
    int32_t actorDamage;
    int32_t actorKilled;
    int32_t vehicleDamage;
    int32_t vehicleRadiusDamage;
    int32_t playerLastStand;
};
extern LevelScriptEntryPoints g_scriptEntryPoints;

struct AnimScriptList;
struct pathnode;
// The dog behaviour's animation-script table that the load pass fills.
extern AnimScriptList g_dogAnimScripts;
// The game types of the last map start.
extern GameTypeList g_gameTypes;

// The load pass of the level's scripts (instance 0 of the server).
void G_LoadLevelScripts(int instance);
// The code offset of a function of a script file, or 0.  With required set a
// missing file or function ends the map; nothing loads in a path-building run.
int G_LoadScriptFunction(int instance, const char *fileName, const char *functionName, bool required);
// The game type's main and the ten callbacks of "_callbacksetup", all required.
void G_LoadGameTypeCallbacks(int instance);
// The traversal script of a path node that begins a traversal; a node
// without a script name is taken out of the network.
void G_LoadTraverseAnimScript(int instance, pathnode *node);
// The level threads the game start runs after spawning the map's entities.
void G_RunGameTypeMain();
void G_RunLevelMain();
void G_RunStartGameTypeCallback();
void G_RunPlayerConnectCallback(gentity *ent);
void G_RunPlayerDisconnectCallback(gentity *ent);
// Notifies the entity "vote" with the text.
void G_NotifyVote(gentity *ent, const char *text);
// Notifies the entity "call_vote" with the three strings in their order.
void G_NotifyCallVote(gentity *ent, const char *first, const char *second, const char *third);
void G_FreeClassObjects(int instance);
void G_ReadGameTypeList();
void G_ScanGameTypeFolder();
// Registers the script fields of hud elements (class 1).
void HudSlot_RegisterFields();

// --- Game console commands and IP filters ---------------------------------------------------

// At most this many IP filters (used or not) are kept.
constexpr int MAX_IP_FILTERS = 1024;
// Rebuilds the IP filter list from the words of g_banIPs.
void G_LoadIpFilters();
// True when the four bytes of an address (first octet first) match a filter.
bool G_IsAddressFiltered(const uint8_t *address);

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

// --- Player events and client frame support ----------------------------------------

struct PlayerMoveRecord;
// The player-event hook of the game's movement callbacks: the fire events
// advance the client's weapon kick.
void G_PlayerEventKick(int clientNum, int event);
// The touches of one move: each distinct entity of the move's touch list once.
void G_RunPlayerTriggerTouches(gentity *ent, const PlayerMoveRecord *pm);
// The controller of the player rows: turns the back, neck, head and pelvis
// bones and the root of the player's model by the shared code's angles.
void G_PlayerBoneControllers(const gentity *ent, int *partBits);
// Places a player in gunner seat 1 to 4 of the vehicle: at the seat's height,
// beside the gun barrel by the height animations of the player's vehicle node.
void G_PositionVehicleGunner(gentity *ent, gentity *vehicle);
// The tag (axes and origin) in the frame of the base orientation.
void G_TagToLocalOrientation(const Orientation &base, const float (*tag)[3], Orientation *out);
// The middle of a row of poses: half the pose count, at most the last pose.
float G_MiddlePosePosition(int poseCount);
// Sets the goal weights of the player animation node (of bgs) whose children are height
// layers, each a row of poses: from the last layer towards the first, each is
// sampled at posePosition(its pose count) (a fraction blends the two
// neighbouring poses) for the height of its root motion; the first that
// reaches the needed height is blended with the one tried before it, the
// other layers fade out.  A node or layer without children is a drop error;
// false when the player's tree does not play the set.
bool G_BlendPlayerAnimHeightLayers(DObj *playerObj, const XAnimSet *set, const PlayerAnim *anim, float needed,
                                   const std::function<float(int)> &posePosition);
// True when the client may not spectate the team (its bit in noSpectateMask).
bool G_IsSpectateTeamForbidden(const GameClient *client, int team);
// The damage, death and firing roads the player events take; tests may
// point them at recorders.
struct PlayerEventServices
{
    void (*inflictDamage)(gentity *targ, gentity *inflictor, gentity *attacker, const float *dir, const float *point,
                          int damage, int dflags, int mod, int weapon, int hitLoc, int attachIndex, uint32_t partName,
                          int timeOffset);
    void (*die)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                const float *dir, int hitLoc, int timeOffset);
    void (*fireWeapon)(gentity *ent, int fireTime);
    gentity *(*melee)(gentity *ent, int fireTime);
};
extern PlayerEventServices g_playerEventServices;

// --- Client think and end of frame ---------------------------------------------------

// What a living player's movement and its spawn drop clip against.
constexpr int PLAYER_CLIP_MASK = 0x2818011;
// A standing player's box about its origin.
constexpr float PLAYER_BOX_MINS[3] = {-15.0f, -15.0f, 0.0f};
constexpr float PLAYER_BOX_MAXS[3] = {15.0f, 15.0f, 70.0f};

// Runs one user command of a connected player: the shared movement against
// the world, then its events, touches, drowning and use buttons.
void G_RunClientMove(gentity *ent, InputCommand *cmd);
void G_RunSpectatorMove(gentity *ent, InputCommand *cmd);
// Per game frame for every player entity: the synchronous command and the tag link.
void G_RunClientFrame(gentity *ent);
// After all entities thought: movement type, entity state and the views.
void G_FinishClientFrame(gentity *ent);
void G_SpectatorEndFrame(gentity *ent);
void G_IntermissionEndFrame(gentity *ent);
// False when the client was dropped for inactivity.
bool G_CheckClientInactivity(GameClient *client);

// --- Client connection and spawning ----------------------------------------------------

constexpr int MAX_CLIENT_NAME_CHARS = 31;

// The name of a userinfo as players see it: leading blanks, colour codes
// ('^' and the character after it) and blanks after the third in a row are
// dropped, control bytes count as blanks, at most 31 characters are kept;
// "UnnamedPlayer" when nothing is left.
void G_CleanClientName(const char *in, char *out, int size);
// Text (a player name, a chat line) made safe for a game log field or a
// quoted command: control bytes become blanks, '"' becomes '\'' and ';'
// is escaped as "\;"; cut to size - 1 characters, never inside an escape.
// Quoted commands keep ';' as it is (escapeSemicolons false).
void G_MakeLogSafeText(const char *in, char *out, int size, bool escapeSemicolons = true);
void G_SpawnClient(gentity *ent, const float *origin, const float *angles);
void G_StopFollowing(gentity *ent);
// The contents of a player entity: none in noclip or ufo or when dead, else the body.
int G_PlayerContents(const gentity *ent);
// Any output may be null.
void G_ClientViewAngleVectors(const gentity *ent, float *forward, float *right, float *up);
// The packed compass word of the first playing player after afterNum (1023:
// from 0) that the viewer may see on its compass and that is out of sight
// from the eye: number, offsets and yaw; 0 when nobody qualifies.
int G_CompassPlayerInfo(const gentity *ent, const float *eyePoint, int afterNum);
// Seams of later work (game/g_seams_client.cpp).
// Takes a sentient of the pool for the player (its entity and team set);
// false when all 80 are in use.
bool G_TakePlayerSentient(gentity *ent, int team);
void G_SetSentientTeam(Sentient *sentient, int team);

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

// --- Hud elements ------------------------------------------------------------------------

constexpr int MAX_HUD_ELEMS = 1024;
// The owner of an element every client sees.
constexpr int HUD_OWNER_ALL_CLIENTS = ENTITYNUM_NONE;
constexpr int HUD_ELEM_FIELD_COUNT = 21;
// Config strings a map-name and a game-type element show.
constexpr int CS_HUD_MAP_NAME = 17;
constexpr int CS_HUD_GAME_TYPE = 18;

// The kinds of element (hudelem type); 0 marks a free slot.
enum HudElemType : int32_t
{
    HE_TYPE_FREE = 0,
    HE_TYPE_TEXT = 1,
    HE_TYPE_VALUE = 2,
    HE_TYPE_PLAYERNAME = 3,
    HE_TYPE_MAPNAME = 4,
    HE_TYPE_GAMETYPE = 5,
    HE_TYPE_WARGAME_DATA = 6,
    HE_TYPE_SCORE = 7,
    HE_TYPE_MATERIAL = 8,
    HE_TYPE_TIMER_DOWN = 9,
    HE_TYPE_TIMER_UP = 10,
    HE_TYPE_TENTHS_TIMER_DOWN = 11,
    HE_TYPE_TENTHS_TIMER_UP = 12,
    HE_TYPE_CLOCK_DOWN = 13,
    HE_TYPE_CLOCK_UP = 14,
    HE_TYPE_WAYPOINT = 15,
};

// hudelem flags bits.
constexpr int HUDELEMFLAG_FOREGROUND = 0x01;
constexpr int HUDELEMFLAG_HIDEWHENDEAD = 0x02;
constexpr int HUDELEMFLAG_HIDEWHENINMENU = 0x04;
constexpr int HUDELEMFLAG_SHADOWED = 0x08;
constexpr int HUDELEMFLAG_SHADOWED_MORE = 0x10;
constexpr int HUDELEMFLAG_3D_USE_GLOW_COLOR = 0x20;

// G_CopyHudElemsToClient and HudSlot_ClearPlayerArrays mode bits.
constexpr int HUD_COPY_ARCHIVED = 0x1;
constexpr int HUD_COPY_CURRENT = 0x2;

// One pool entry: the networked element and who sees it.  The element's
// number (its script object number, class 1) is its index in the pool.
struct HudElemSlot
{
    hudelem elem;
    int32_t clientNum;  // 0..63: the only client that sees it; 1023: every client
    int32_t team;       // 0 any team, else only clients of this team
    int32_t squad;      // 0 any squad, else only clients of this squad word
    int32_t archived;   // 1: the viewer's archived array (seen by followers); 0: the current one
};
extern HudElemSlot g_hudElems[MAX_HUD_ELEMS];

// The defaults of a new (or reset) element: a text element with no text,
// white, archived; the owner, team and squad are left as they are.
void HudSlot_InitDefaults(HudElemSlot *slot);
// Zeroes the content fields a new kind replaces (not the move fields).
void HudSlot_ClearContent(hudelem *elem);
// The lowest free slot with the defaults and the routing fields, or null
// when all 1,024 are in use.
HudElemSlot *HudSlot_Alloc(int clientNum, int team, int squad);
// "death" to its script object, which is released; the slot becomes free.
void HudSlot_Free(HudElemSlot *slot);
int HudSlot_Number(const HudElemSlot *slot);
// Game shutdown: frees every element, then zeroes the pool.
void HudSlot_FreeAll();
// Client disconnect: frees the elements the client owns alone.
void HudSlot_FreeForClient(int clientNum);
// Copies the elements the client may see, in slot order, into its player
// state: mode HUD_COPY_ARCHIVED fills the archived array, HUD_COPY_CURRENT
// the current one, 31 at most each; the rest of each array is emptied.
void G_CopyHudElemsToClient(GameClient *client, int clientNum, int mode);
// Empties the arrays of the mode's bits (as G_CopyHudElemsToClient).
void HudSlot_ClearPlayerArrays(GameClient *client, int mode);
// The next pulse-effect sound id of the element's owner (1..31, never 0).
// Elements that every client sees draw from one counter of their own.
int HudSlot_NextPulseSoundId(int clientNum);

// The message composer of the script messages: arguments first..last of the
// running built-in become one message text for clients (localization keys,
// player names and plain text), at most size - 1 bytes; script errors for
// bad pieces or a text too long, named by label.
void G_ValidateLocalizedArg(int first, int last, const char *label, char *out, int size);

// --- Triggers ------------------------------------------------------------------------------

// Contents bits of triggers: which entities touch them.
constexpr int CONTENTS_TOUCH_PLAYER = 0x40000000;
constexpr int CONTENTS_TOUCH_AI_TEAM1 = 0x00040000;
constexpr int CONTENTS_TOUCH_AI_TEAM2 = 0x00080000;
constexpr int CONTENTS_TOUCH_AI_TEAM0 = 0x00100000;
constexpr int CONTENTS_TOUCH_NONSENTIENT = 0x00400000;  // also the mark of damage triggers
constexpr int CONTENTS_USE_TRIGGER = 0x00200000;
constexpr int CONTENTS_LOOKAT_TRIGGER = 0x20000000;
constexpr int CONTENTS_HURT_TRIGGER = 0x405c0008;  // trigger_hurt and trigger_damage

// Spawn flags of triggers.
constexpr int TRIGGER_SPAWNFLAG_AI_TEAM1 = 0x1;
constexpr int TRIGGER_SPAWNFLAG_AI_TEAM2 = 0x2;
constexpr int TRIGGER_SPAWNFLAG_AI_TEAM0 = 0x4;
constexpr int TRIGGER_SPAWNFLAG_NO_PLAYERS = 0x8;
constexpr int TRIGGER_SPAWNFLAG_ONCE = 0x10;  // touch triggers; a hurt trigger hurts once a second
constexpr int HURT_SPAWNFLAG_START_OFF = 0x1;
constexpr int HURT_SPAWNFLAG_ONCE_UNTIL_USED = 0x20;
constexpr int DAMAGE_SPAWNFLAG_NO_FIRE = 0x40;
constexpr int DAMAGE_SPAWNFLAG_ONCE = 0x200;

constexpr int FL_GRENADE_TOUCH_DAMAGE = 0x4000;  // a damage trigger answers grenades in flight
constexpr int DAMAGE_TRIGGER_HEALTH = 32000;
constexpr int DAMAGE_TRIGGER_NO_MOD = -1;  // passes every means-of-death filter and never notifies
constexpr int MAX_HINT_STRINGS = 32;
constexpr int CS_USE_TRIG_STRINGS = 277;
constexpr int HINT_STRING_NONE = 255;
constexpr int HINT_INHERIT = -1;
constexpr int HINT_ACTIVATE = 3;
constexpr int HINT_UNKNOWN = -2;  // G_CursorHintForName of a name of no hint

void SP_trigger_radius(gentity *ent);
void SP_trigger_use(gentity *ent);
void SP_trigger_use_touch(gentity *ent);
void SP_trigger_multiple(gentity *ent);
void SP_trigger_disk(gentity *ent);
void SP_trigger_hurt(gentity *ent);
void SP_trigger_once(gentity *ent);
void SP_trigger_damage(gentity *ent);
void SP_trigger_lookat(gentity *ent);

void G_TriggerTouch(gentity *ent, gentity *other, int touched);
void G_HurtTriggerTouch(gentity *ent, gentity *other, int touched);
void G_DamageTriggerUse(gentity *ent, gentity *other, gentity *activator);
void G_DamageTriggerPain(gentity *ent, gentity *attacker, int damage, const float *point, int meansOfDeath,
                         const float *dir, int hitLoc, int weapon);
void G_DamageTriggerDie(gentity *self, gentity *inflictor, gentity *attacker, int damage, int meansOfDeath, int weapon,
                        const float *dir, int hitLoc, int timeOffset);
// The common part of every road that hits a damage trigger: the threshold,
// the means-of-death filters of its spawn flags and the accumulated damage
// decide; a hit that passes queues "trigger" with the attacker (unless the
// means of death is DAMAGE_TRIGGER_NO_MOD), restores the trigger's health and
// may start its delete thread.  True when the hit passed.
bool G_DamageTriggerHit(gentity *trigger, gentity *attacker, int damage, int meansOfDeath);
// The damage triggers a bullet, missile or weapon path from start to end
// passes through: each gets "damage" and the hit.
void G_DamageTriggersAlongPath(gentity *attacker, const float *start, const float *end, int damage, int meansOfDeath);
// The same for a missile in flight, only for triggers that answer grenades.
void G_GrenadeTouchDamageTriggers(gentity *missile, const float *start, const float *end, int damage, int meansOfDeath);
// Fire reaching a damage trigger at a point, moving along a direction.
void G_FireDamageTrigger(gentity *trigger, gentity *attacker, int damage, const float *point, int meansOfDeath,
                         const float *dir);
// At most once per level time: statistic STAT_TRIGGER_MARKER of every
// playing client becomes -1.
void G_ResetPlayerTriggerMarkers();
// Finds or registers a hint string among the 32 hint config strings (exact
// text): 1 with its number in *slot, or 0 with -1 when all hold other texts.
int G_HintStringIndex(int *slot, const char *text);
// The value of a cursor-hint name (letter case ignored): 1 to 6 for the hint
// names, 0 for the empty text, HINT_INHERIT for "HINT_INHERIT", HINT_UNKNOWN
// for any other name.
int G_CursorHintForName(const char *name);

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

// --- Client commands, chat and votes ----------------------------------------------------

// Player-state eFlags bit: the player has voted in the running vote.
constexpr int PS_EFLAG_VOTED = 0x100000;
// The config strings of the running vote and the script menus.
constexpr int CS_VOTE_TIME = 13;
constexpr int CS_VOTE_STRING = 14;
constexpr int CS_VOTE_YES = 15;
constexpr int CS_VOTE_NO = 16;
constexpr int CS_SCRIPT_MENUS = 2586;
constexpr int MAX_SCRIPT_MENUS = 32;
// An old-style vote is open this long, and a passed vote runs this much later.
constexpr int VOTE_TIME_MS = 30000;
constexpr int VOTE_EXECUTE_DELAY_MS = 3000;
// A player may call this many old-style votes on one map.
constexpr int MAX_VOTES_CALLED = 3;
// The longest map or game-type name a vote accepts.
constexpr int MAX_VOTE_NAME_CHARS = 63;
// The scoreboard's list and whole message.
constexpr int SCOREBOARD_LIST_CHARS = 1400;
constexpr int SCOREBOARD_MESSAGE_CHARS = 1432;
constexpr int MAX_CHAT_CHARS = 149;

enum ChatMode : int32_t
{
    CHAT_ALL = 0,
    CHAT_TEAM = 1,
};

// 1 when sv_cheats is on and the player is alive; else the reason is sent and 0 returned.
int G_CheatsOk(gentity *ent);
void G_BroadcastChat(gentity *ent, int mode, const char *text);
void G_SendScoreboard(gentity *player);
// dir is 1 or -1 (anything else is a drop-level error); 1 when a new player is followed.
int Cmd_FollowCycle_f(gentity *ent, int dir);
// Server-command arguments from start joined with single blanks (a shared buffer).
const char *G_ConcatArgs(int start);
// A client number from a number or a name; -1 with a message to ent on failure.
int G_ClientNumberFromString(gentity *ent, const char *text);
// True for a map or game-type name a vote may carry: 1 to 63 of [A-Za-z0-9_-].
bool G_IsVoteNameValid(const char *name);
// A player's display name ("[clan]name", or the name) without colour codes.
void G_ClientDisplayName(const GameClient *client, char *out, int size);
// The quantities of an old-style vote at a moment: +1 passes, -1 fails, 0 waits.
int G_VoteOutcome(int voters, int yes, int no, bool timeUp, float abstainWeight);

// --- Match end, ranks, votes and the game log ---------------------------------------------

// Keeps level.sortedClients in rank order and counts the voting clients.
void G_RecomputeClientRanks();
// Per frame with g_oldVoting: runs a passed vote's command when due and
// decides the running vote.
void G_ResolveVote();
// Ends the level for the next map of the rotation.
void ExitLevel();

// --- Spawn point scoring --------------------------------------------------------------------
// The registry of spawn points (ordered by x after each batch of additions),
// the pool of influencers (spheres and cylinders that add score to nearby
// points, kept on an active list ordered by the left end of their x extent)
// and the per-team sorted lists that scoring fills.

constexpr int MAX_SPAWN_POINTS = 200;
constexpr int MAX_SPAWN_INFLUENCERS = 456;
constexpr int SPAWN_TEAM_COUNT = 3;  // free, axis, allies
constexpr int SPAWN_TEAM_MASK_ALL = 7;

enum SpawnInfluencerType : int32_t
{
    INFLUENCER_PLAIN = 0,
    INFLUENCER_PLAYER = 1,
    INFLUENCER_WEAPON = 2,
    INFLUENCER_DOG = 3,
    INFLUENCER_VEHICLE = 4,
    INFLUENCER_SQUAD = 5,
    INFLUENCER_STRONGEST = 6,
    INFLUENCER_TYPE_COUNT = 7,
};

enum SpawnInfluencerShape : int32_t
{
    INFLUENCER_SPHERE = 0,
    INFLUENCER_CYLINDER = 1,
};

constexpr int INFLUENCER_CURVE_COUNT = 4;  // constant, falling, rising, signed root

struct SpawnPointEntry
{
    float origin[3];  // the entity's origin when registered, 35 units up
    float score[SPAWN_TEAM_COUNT];
    float baseWeight[SPAWN_TEAM_COUNT];
    int32_t entityNumber;
    int32_t teamMask;
};

struct SpawnInfluencer
{
    uint8_t inUse;
    uint8_t enabled;
    int32_t type;
    int32_t shape;
    int32_t expiryTime;  // 0: never
    int32_t teamMask;
    EntityHandle entity;
    float boundRadius;
    float minX;
    float maxX;
    float radius;
    float length;
    float origin[3];
    float forward[3];
    float up[3];
    float localOrientation[4];
    float centre[3];
    float baseLength;
    int32_t lastSightCheckTime;
    float score;
    int32_t curve;
};

void SpawnSystem_Init();
int SpawnSystem_AddSpawnPoint(int team, gentity *spawnEntity);
void SpawnSystem_SortSpawnPoints();
void SpawnSystem_ClearSpawnPoints();
int SpawnSystem_FindSpawnPoint(int entityNumber);
int SpawnSystem_SpawnPointCount();
// The registry entry of the index (0 .. count - 1).
const SpawnPointEntry *SpawnSystem_SpawnPoint(int index);
// Both return the new id; a full pool is a drop-level error.
int SpawnSystem_AddSphereInfluencer(int type, const float *origin, float radius, float score, int teamMask, int curve,
                                    int entityNumber, int lifetime);
int SpawnSystem_AddCylinderInfluencer(int type, const float *origin, const float *forward, const float *up,
                                      float radius, float length, float score, int teamMask, int curve,
                                      int entityNumber, int lifetime);
// The record of an id in use, or null.
const SpawnInfluencer *SpawnSystem_Influencer(int id);
int SpawnSystem_RemoveInfluencer(int id);
int SpawnSystem_EnableInfluencer(int id, bool enable);
int SpawnSystem_SetInfluencerTeamMask(int id, int teamMask);
void SpawnSystem_SetRandomVariation(float variation);
void SpawnSystem_SetBaseWeight(int teamMask, const float *position, float angle, float value);
void SpawnSystem_ClearBaseWeight(int teamMask);
void SpawnSystem_SetSideSwitched(bool sideSwitched);
// The value of one influencer at a point (0 outside it).
float SpawnSystem_SphereScore(const SpawnInfluencer *inf, const float *point);
float SpawnSystem_CylinderScore(const SpawnInfluencer *inf, const float *point);
// Scores the point team's points with the influencers of the influencer
// team, leaving out those that follow the excluded entity (may be null), and
// sorts them best first; returns the length of the list.
int SpawnSystem_ScoreAndSortTeam(const gentity *excluded, int pointTeam, int influencerTeam);
int SpawnSystem_SortedSpawnEntity(int pointTeam, int rank);
int SpawnSystem_TeamPointCount(int pointTeam);
// 1 when a connected, playing player of the enemy team sees the point.
int SpawnSystem_IsPointVisible(const float *point, const float *angles, int enemyTeam, const gentity *ignored);
void G_UpdateSpawnPointScores();
void SpawnSystem_EntityFreed(gentity *ent);
// Both entities have clients and share a team other than 0.
bool G_ClientsShareTeam(const gentity *a, const gentity *b);
// Raises a script error naming the function when the influencer type needs
// an entity of a kind (a player, a dog, a vehicle) and ent is none or not one.
void G_CheckInfluencerType(int type, const gentity *ent, const char *functionName);

// --- Player corpses ------------------------------------------------------------------

constexpr int PLAYER_CORPSE_SLOTS = 8;
// The clip mask of a player corpse (cloneplayer sets it, its moves trace with it).
constexpr int PLAYER_CORPSE_CLIP_MASK = 0x10001;

// One of the level's eight player corpses: the slot's own animation tree
// (built at game start), the corpse entity (-1 free), when it was filled,
// the cloned player's animation information (pointing at the slot's tree)
// and whether the corpse moves on its fall trajectory.
struct CorpseSlot
{
    XAnimTree *animTree;
    int32_t entityNum;
    int32_t cloneTime;
    ClientAnimInfo animInfo;
    uint8_t falling;
};
extern CorpseSlot g_playerCorpseSlots[PLAYER_CORPSE_SLOTS];

// The first free slot; with all eight held, the corpse farthest from the
// first player entity is freed and its slot returned.
int G_TakePlayerCorpseSlot();
// Gives back the slot the entity holds (nothing when it holds none).
void G_ReleasePlayerCorpseSlot(gentity *ent);
// The entity loop's step of a player corpse: movement, model and think.
void G_PlayerCorpseFrame(gentity *ent);
// Slides the corpse by its animation's root motion, lets it fall and land.
void G_MovePlayerCorpse(gentity *ent);

// --- Miscellaneous map entities and lights ------------------------------------------

// Spawn function of info_notnull and info_notnull_big: a script marker.
void SP_info_notnull(gentity *ent);
// Spawn function of light: a primary light (key "pl#") as a server entity.
void SP_light(gentity *ent);
// The slot (0..7) of the player corpse the entity is; 0 when none.
int G_CorpseSlotForEntity(const gentity *ent);
// The base scale of entity-information text (grows with g_entinfo_scale).
float G_EntInfoTextScale();
// Where and how large an entity's information label is for a viewer: the
// centre of its absolute bounds, its origin's distance from the viewer, and
// the base scale grown with the distance (beyond g_entinfo_maxdist the
// all-entities modes keep the base scale).
void G_EntInfoLabel(const gentity *ent, const float *viewer, float *centre, float *scale, float *distance);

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

// --- Physics-driven entities ----------------------------------------------------------------

// Both trajectories of an entity that follows its physics body carry this
// type: the position's trDelta holds the launch point, the angles' trDelta
// the launch force, the position's trDuration counts consecutive launches.
constexpr int32_t TR_PHYSICS_BODY = 8;

// Puts both trajectories into the physics type at their present values, with
// the launch point and force.
void G_PhysicsLaunchTrajectories(Trajectory *pos, Trajectory *apos, const float *point, const float *force);
// Creates the entity's physics body from its brush model or skeletal model
// and applies the launch force to it; physicsBody is -1 when that fails.
void G_CreateEntityPhysicsBody(gentity *ent);
// The frame of an entity of the physics type (the mover run's physics
// branch): follows the body, and gives the entity back to the stationary
// state on the world once the body is at rest.
void G_RunPhysicsEntity(gentity *ent);
// The first entity below level.num_entities whose targetname is the string; null for none.
gentity *G_FindFirstByTargetname(uint32_t name);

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

// --- Player script fields ---------------------------------------------------------------

// The config strings of the precached player status icons (8) and head icons (15);
// an icon index n names slot first + n - 1, 0 none.
constexpr int CS_STATUS_ICONS = 2875;
constexpr int MAX_STATUS_ICONS = 8;
constexpr int CS_HEAD_ICONS = 2883;
constexpr int MAX_HEAD_ICONS = 15;
// The index of a precached icon name (letter case ignored), 0 for an empty
// name; a script error (and 0) for one that was not precached.
int G_StatusIconIndex(const char *name);
int G_HeadIconIndex(const char *name);

// --- Use list and cursor hints ---------------------------------------------------------

constexpr int MAX_USE_CANDIDATES = 1024;
// The score of a "trigger_use_touch" the player stands in, whatever its direction.
constexpr float USE_SCORE_TRIGGER_USE_TOUCH = -256.0f;
struct UseCandidate
{
    gentity *ent;
    float score;
};
// Per frame for a playing or dead player: the best usable entity around the
// eye becomes the player state's cursor hint.
void G_UpdateCursorHints(gentity *ent);
// After each executed command: the use buttons act on the hinted entity or
// start deploying the held weapon.
void G_PlayerUse(gentity *ent);
// True while a connected player on a turret, starting to deploy or deploying
// a gun is within 128 units of the player.
bool G_IsMountedWeaponNearby(const gentity *ent);
// The score of a candidate seen at the view dot product and distance (lower
// is better): 128 x (1 - dot) + distance with the bonus of its kind.
float G_UseCandidateScore(const gentity *ent, float dot, float distance);
// qsort order of UseCandidate records: ascending score; a score that is no
// number sorts last.
int G_CompareUseScores(const void *a, const void *b);

// --- Script movers ---------------------------------------------------------------------------

constexpr int FL_SCRIPT_MOVER = 0x1000;
constexpr int FL_MOVER_SPAWNFLAG_1 = 0x20000800;  // what spawn flag 1 of a mover sets
constexpr int CONTENTS_SCRIPT_MODEL = 0x2080;     // a solid script_model
constexpr int CONTENTS_SOLID_MOVER = 0x1;         // a solid brush model or light
constexpr int SVF_SCRIPT_ORIGIN = 0x1;
constexpr int SVF_SCRIPT_MODEL = 0x4;
constexpr int EF_NONSOLID_MOVER = 0x1;
constexpr int EF_SCRIPT_MOVER = 0x10;
// A mover phase is at least this long: shorter accelerating or decelerating
// times are folded into the constant phase, a shorter constant phase is left out.
constexpr float MOVER_MIN_PHASE_SECONDS = 0.001f;

void SP_script_model(gentity *ent);
void SP_script_origin(gentity *ent);
void SP_script_brushmodel(gentity *ent);
// The phase state of one trajectory of a mover (the move's or the rotation's).
struct MoverPhaseSet
{
    float *speed;
    float *midTime;
    float *decelTime;
    float *pos1;
    float *pos2;
    float *pos3;
};
MoverPhaseSet ScriptMover_MoveSet(gentity *ent);
MoverPhaseSet ScriptMover_RotateSet(gentity *ent);
// The three-phase set-up of a move from start to end over total seconds with
// the accelerating and decelerating times (checked by the caller).
// The total time of a mover's move (argument 1) and its optional
// accelerating and decelerating times (arguments 2 and 3), checked as the
// move methods need them.
struct ScriptMoverTimes
{
    float total;
    float accel;
    float decel;
};
ScriptMoverTimes ScriptMover_ReadMoveTimes();
void ScriptMover_SetupMove(Trajectory *tr, const float *end, float total, float accel, float decel, float *start,
                           const MoverPhaseSet &set);
// Steps a finished phase to the next; true when the whole move is done.
bool ScriptMover_AdvancePhase(Trajectory *tr, const MoverPhaseSet &set);
void ScriptMover_Reached(gentity *ent);
// The angular-velocity rotation of rotatevelocity.
void ScriptMover_RotateSpeed(gentity *ent, const float *velocity, float total, float accel, float decel);
// The sine rotation of vibrate (period at least MOVER_MIN_PHASE_SECONDS).
void ScriptMover_Vibrate(gentity *ent, const float *direction, float amplitude, float period, float time);
void ScriptMover_MoveGravity(gentity *ent, const float *velocity, float time);

// --- Mover run and pushing --------------------------------------------------------------

constexpr int FL_MOVER_CRUSHES = 0x8;  // crush what blocks the mover
constexpr int MOVER_PUSH_CONTENTS = 0x6008180;
constexpr int MOVER_CRUSH_DAMAGE = 99999;
constexpr int MOVER_DEFAULT_CLIP_MASK = 0x811;

void G_MoverRunFrame(gentity *ent);
void G_MoverAdvance(gentity *ent);
bool G_TryPushEntity(gentity *check, gentity *pusher, const float *move, const float *amove);
gentity *G_TraceEntityBounds(gentity *ent, const float *start, const float *end);
// The entity that blocks the entity's box standing at the point, or null.
gentity *G_TraceEntityBoundsAt(gentity *ent, const float *point);
// Forward, left (the negated right vector) and up of the angles.
void Math_AnglesToAxisLeft(const float *angles, float axis[3][3]);
// out = the transpose of axis (out may be axis).
void Math_TransposeAxis(const float axis[3][3], float out[3][3]);
// The vector in place becomes its dot products with the axis's three rows.
void Math_RotateByAxis(float *vec, const float axis[3][3]);
// Whether ent is other's tag parent, directly or further up the chain.
bool G_IsLinkAncestor(const gentity *ent, const gentity *other);

// --- Player methods that command the client ------------------------------------------------

// The radius step of a location selection begun without a radius (of 63).
constexpr int LOCATION_SELECTION_DEFAULT_STEP = 9;

// --- Applying damage to a player --------------------------------------------------------------

// Entity flag: the entity is never pushed by damage.
constexpr int FL_NO_KNOCKBACK = 0x8;
// A player who goes down into last stand ignores damage this long.
constexpr int LAST_STAND_GRACE_MS = 500;
// The health of a player killed by a hit that left exactly 0 or less than this.
constexpr int PLAYER_DEATH_HEALTH = -999;

// --- Player weapon and ammunition methods ------------------------------------------------

// Gives the start ammunition of a weapon and of its alternate modes the
// player owns: what the other owned weapons of a pool would hold of their
// own start ammunition counts as theirs; a weapon newly given (not already
// owned) also has its clip filled.
void G_GivePlayerStartAmmo(gentity *ent, int weapon, int modelVariant, int alreadyOwned);

// --- Maths, vectors, random numbers, strings and arrays ----------------------------------

// Copies the vectors of the array argument (elements 0 .. n - 1) and returns
// n; more than maxCount elements or an element that is not a vector is an
// argument error naming the label.
int Scr_ReadVectorArray(int argIndex, uint32_t array, float (*out)[3], int maxCount, const char *label);

// --- Weapon, model, animation, trace and table queries ------------------------------------

// The world axes and origin of the entity's tag in the cache: 1 when found
// (the same entity and tag asked again in the same level time are answered
// from the cache), else 0, or with raiseErrors a script error naming the
// tag and the model (or the class name of an entity without a model).
int G_GetEntityTagMatrix(gentity *ent, uint32_t tagName, EntityTagCache *cache, int raiseErrors);

// --- Match control, teams, votes and entity queries ----------------------------------

// True when a script turned the team's radar on (team 0 none, 1 axis, 2 allies).
bool G_TeamHasRadar(int team);
// The radiusdamage built-ins: origin, range, maximum and minimum damage, and
// the optional attacker (the world when absent or undefined), means of death
// (MOD_EXPLOSIVE) and weapon name (none) of the script call, dealt around
// the origin from the inflictor (null for none), which is spared.
void G_ScriptRadiusDamage(gentity *inflictor);

// --- Entities spawned by scripts ---------------------------------------------------------

// The entity flag (lerp eFlags) of a collision model spawned by a script.
constexpr int EF_SCRIPT_COLLISION = 0x200;

// --- Level presentation and world effects --------------------------------------------

constexpr int CS_CULL_DIST = 6;
constexpr int CS_MINIMAP = 1343;
constexpr int CS_VISIONSET_NAKED = 1344;
constexpr int CS_VISIONSET_NIGHT = 1345;
constexpr int CS_FX_TAGS = 2314;  // "%03d%s": effect id and tag of an effect played on a tag
constexpr int MAX_FX_TAGS = 256;

// Checks the fog values (the label names the calling function in the
// errors) and sets the level's fog text "%g %g %g %g %g %g %g %.0f": start,
// density, height density, base height, red, green, blue and the transition
// in ms.
void G_SetFogParams(const char *label, float start, float density, float heightDensity, float baseHeight, float red,
                    float green, float blue, float seconds);
// A world point on the overhead map: (0, 0) at its upper-left corner, (1, 1)
// at its lower-right one, each clamped to 0..1.
void G_MinimapCoordinates(const float *point, float *u, float *v);

// --- Script messages, prints and dvars ------------------------------------------------------

// Composes every argument of the running built-in into one message ("Game
// Message") and sends "<prefix> \"<message>\"" to the client, unreliably.
void G_PlayerPrintMessage(int clientNum, int prefix);

// --- Precache and config-string registrations ---------------------------------------------

// The location selectors "precachelocationselector" names (three slots).
constexpr int CS_LOCATION_SELECTORS = 1347;
constexpr int MAX_LOCATION_SELECTORS = 3;
// The client-system config strings, info strings with the system's name under
// "n"; "clientsysregister" fills the first eight.
constexpr int CS_CLIENT_SYSTEMS = 1332;
constexpr int MAX_CLIENT_SYSTEMS = 9;

// The slot (0..31) of a precached menu name, letter case ignored; a script
// error when no slot holds it.
int G_MenuIndex(const char *name);
// The slot (1..3) of a precached location selector, 0 for an empty name; a
// script error (and 0) when no slot holds it.
int G_LocationSelectorIndex(const char *name);
// The argument error of a weapon look-up that found nothing (index 0): the
// name is not a weapon, or "none"; nothing for a found weapon.
void G_ScriptWeaponIndex(int weaponIndex, const char *name);

// --- Game command letters the client reads ---------------------------------------------------

constexpr char CMD_CENTER_PRINT = 'f';  // a line of the message area
constexpr char CMD_BOLD_PRINT = 'g';    // a line in the middle of the screen
constexpr char CMD_ALLIES_SCORE = 'H';
constexpr char CMD_AXIS_SCORE = 'G';
constexpr char CMD_CLIENT_SYSTEM_STATE = '9';  // a config string of the client's own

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
