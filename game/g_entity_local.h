// The game world's entities and the world they stand in: allocation, events,
// rings, tag attachment and models, config-string indices and entity
// utilities, traces, script fields of game objects, map entity spawning,
// triggers, script movers with the mover run, physics-driven entities, the
// map markers and lights, and the entity side of vehicles.
// Private to the game folder and its tests (see the README).
#pragma once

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

// --- Vehicle entities ------------------------------------------------------------

// A vehicle entity's handler row, contents, type and links, and its record's
// pose taken from the entity (spawning a vehicle or a player helicopter).
void VEH_InitVehicleEntity(gentity *ent, VehicleState *veh, int defIndex);
void VEH_InitVehicleState(gentity *ent, VehicleState *veh);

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

// --- Physics-driven entities ----------------------------------------------------------------

// Both trajectories of an entity that follows its physics body carry this
// type: the position's trDelta holds the launch point, the angles' trDelta
// the launch force, the position's trDuration counts consecutive launches.
constexpr int32_t TR_PHYSICS_BODY = 8;

// Puts both trajectories into the physics type at their present values, with
// the launch point and force.
void G_PhysicsLaunchTrajectories(Trajectory *pos, Trajectory *apos, const float *point, const float *force);
// The frame of an entity of the physics type (the mover run's physics
// branch): follows the body, and gives the entity back to the stationary
// state on the world once the body is at rest.
void G_RunPhysicsEntity(gentity *ent);
// The first entity below level.num_entities whose targetname is the string; null for none.
gentity *G_FindFirstByTargetname(uint32_t name);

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
