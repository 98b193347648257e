// Player and dog animation: the player animation script "mp/playeranim.script"
// parsed into the shared record BgAnimData, the runtime that plays its legs
// and torso animations for a player state, the player animation tree with
// its bone controllers, the dog animation states and the player vehicle
// animation stages.
#pragma once

#include "animation/animation.h"
#include "network/net_records.h"
#include "playersim/playersim.h"
#include "universal/base.h"

// Joins two halves: functions on a PlayerNetState choose animations, and functions on an
// EntityNetState show them. The parser fills one BgAnimData with animations, script items and the
// scripts that refer to them. The runtime keeps condition values per client and picks script
// commands for movement types and events. The tree functions then bring the legs and torso frames
// of a ClientAnimInfo up to date. Dogs have a similar split with their own state numbers, and
// vehicle animations go through stages kept in VehAnimState. Parsing comes first, because the
// indices and pointers used later refer to its results.
struct PlayerMoveRecord;

// --- Limits and keyword indices ---------------------------------------------------

constexpr int MAX_PLAYER_ANIMS = 512;
constexpr int PLAYER_ANIM_NAME_SIZE = 64;  // 63 characters and the terminator
constexpr int MAX_ANIM_SCRIPT_ITEMS = 128;
// One pool serves all scripts. BgAnimData has 45 + 45 + 1 + 25 = 116 scripts, which at 128 items
// each could ask for 14,848, so the pool can run out while every single script is still below its
// own limit.
constexpr int MAX_ANIM_SCRIPT_ITEMS_TOTAL = 2048;
constexpr int MAX_ANIM_ITEM_CONDITIONS = 4;
constexpr int MAX_ANIM_ITEM_COMMANDS = 8;
constexpr int MAX_ANIM_DEFINES = 16;  // per condition type
constexpr int MAX_ANIM_VEHICLES = 16;
constexpr int ANIM_VEHICLE_NAME_SIZE = 24;  // 23 characters and the terminator

// With a single state type, 0 is the only valid state index and the state change table has just
// one script.
constexpr int NUM_ANIM_STATETYPES = 1;
// This count and the two below are one more than the highest value of their enums (44, 24 and 16).
// They size arrays indexed by those values, so a new enumerator at the end needs its count raised
// too.
constexpr int NUM_ANIM_MOVETYPES = 45;
constexpr int NUM_ANIM_EVENTS = 25;
constexpr int NUM_ANIM_CONDITIONS = 17;

// The first bit above the animation indices 0 to 511, so it can flip without changing the index:
// animation 37 is stored as 37 or as 549. Mask it off before indexing anims; raising
// MAX_PLAYER_ANIMS above 512 would make the two overlap.
constexpr int ANIM_TOGGLEBIT = 0x200;

// The values work as bits: ANIM_BP_BOTH (3) is legs (1) together with torso (2).
enum AnimBodyPart : int
{
    ANIM_BP_UNUSED = 0,
    ANIM_BP_LEGS = 1,
    ANIM_BP_TORSO = 2,
    ANIM_BP_BOTH = 3,
};

enum AnimMoveType : int
{
    ANIM_MT_UNUSED = 0,
    ANIM_MT_IDLE = 1,
    ANIM_MT_IDLECR = 2,
    ANIM_MT_IDLEPRONE = 3,
    ANIM_MT_WALK = 4,
    ANIM_MT_WALKBK = 5,
    ANIM_MT_WALKCR = 6,
    ANIM_MT_WALKCRBK = 7,
    ANIM_MT_WALKPRONE = 8,
    ANIM_MT_WALKPRONEBK = 9,
    ANIM_MT_RUN = 10,
    ANIM_MT_RUNBK = 11,
    ANIM_MT_RUNCR = 12,
    ANIM_MT_RUNCRBK = 13,
    ANIM_MT_TURNRIGHT = 14,
    ANIM_MT_TURNLEFT = 15,
    ANIM_MT_TURNRIGHTCR = 16,
    ANIM_MT_TURNLEFTCR = 17,
    ANIM_MT_CLIMBUP = 18,
    ANIM_MT_CLIMBDOWN = 19,
    ANIM_MT_SPRINT = 20,
    ANIM_MT_MANTLE_ROOT = 21,
    ANIM_MT_MANTLE_UP_57 = 22,
    ANIM_MT_MANTLE_OVER_LOW = 31,
    // The values 23 to 30 and 33 to 39 have no enumerator but still count among the 45 movement
    // types, so they have rows in the script tables and must not be reused.
    ANIM_MT_FLINCH_FORWARD = 32,
    ANIM_MT_STUMBLE_CROUCH_FORWARD = 40,
    ANIM_MT_STUMBLE_CROUCH_BACKWARD = 41,
    ANIM_MT_STUMBLE_SPRINT_FORWARD = 42,
    ANIM_MT_SWIM = 43,
    ANIM_MT_SWIMBK = 44,
};

enum AnimEvent : int
{
    ANIM_ET_PAIN = 0,
    ANIM_ET_DEATH = 1,
    ANIM_ET_FIREWEAPON = 2,
    ANIM_ET_JUMP = 3,
    ANIM_ET_JUMPBK = 4,
    ANIM_ET_LAND = 5,
    ANIM_ET_DROPWEAPON = 6,
    ANIM_ET_RAISEWEAPON = 7,
    ANIM_ET_CLIMBMOUNT = 8,
    ANIM_ET_CLIMBDISMOUNT = 9,
    ANIM_ET_RELOAD = 10,
    ANIM_ET_CROUCH_TO_PRONE = 11,
    ANIM_ET_PRONE_TO_CROUCH = 12,
    ANIM_ET_STAND_TO_CROUCH = 13,
    ANIM_ET_CROUCH_TO_STAND = 14,
    ANIM_ET_STAND_TO_PRONE = 15,
    ANIM_ET_PRONE_TO_STAND = 16,
    ANIM_ET_MELEEATTACK = 17,
    ANIM_ET_KNIFE_MELEE = 18,
    ANIM_ET_KNIFE_MELEE_CHARGE = 19,
    ANIM_ET_SHELLSHOCK = 20,
    ANIM_ET_VEHICLE_ENTRY = 21,
    ANIM_ET_VEHICLE_CHANGE_SEAT = 22,
    ANIM_ET_VEHICLE_EXIT = 23,
    ANIM_ET_SCRIPTEVENT = 24,
};

enum AnimCondition : int
{
    ANIM_COND_PLAYERANIMTYPE = 0,
    ANIM_COND_WEAPONCLASS = 1,
    ANIM_COND_MOUNTED = 2,
    ANIM_COND_MOVETYPE = 3,
    ANIM_COND_UNDERHAND = 4,
    ANIM_COND_CROUCHING = 5,
    ANIM_COND_FIRING = 6,
    ANIM_COND_WEAPON_POSITION = 7,
    ANIM_COND_STRAFING = 8,
    ANIM_COND_PERK = 9,
    ANIM_COND_ATTACHMENT = 10,
    ANIM_COND_VEHICLE_NAME = 11,
    ANIM_COND_VEHICLE_SEAT_TO = 12,
    ANIM_COND_VEHICLE_SEAT_FROM = 13,
    ANIM_COND_VEHICLE_ANIM_STAGE = 14,
    ANIM_COND_VEHICLE_ENTRY_POS = 15,
    ANIM_COND_EVENT = 16,
};

// Flags of a PlayerAnim.
constexpr uint32_t ANIMFL_BLEND = 0x1;
constexpr uint32_t ANIMFL_CLIMBING = 0x2;
constexpr uint32_t ANIMFL_TURRET = 0x4;
constexpr uint32_t ANIMFL_FIREWEAPON = 0x8;
constexpr uint32_t ANIMFL_STRAFE_LEFT = 0x10;
constexpr uint32_t ANIMFL_STRAFE_RIGHT = 0x20;
constexpr uint32_t ANIMFL_DEATH = 0x40;
constexpr uint32_t ANIMFL_LOOPING = 0x80;
constexpr uint32_t ANIMFL_KNIFE_MELEE = 0x100;
constexpr uint32_t ANIMFL_SCRIPTED = 0x200;
constexpr uint32_t ANIMFL_LONG_DURATION = 0x400;
constexpr uint32_t ANIMFL_UNNAMED = 0x800;

// Flags of a command.
constexpr uint16_t ANIMCMD_THROW_GRENADE = 0x1;
// Command flags live in AnimScriptCommand::flags, apart from the ANIMFL_ bits: 0x2 here is a
// different thing from ANIMFL_CLIMBING in PlayerAnim::flags.
constexpr uint16_t ANIMCMD_TURN_TO_TURRET = 0x2;

// --- The parsed script ---------------------------------------------------------------

struct PlayerAnim
{
    char name[PLAYER_ANIM_NAME_SIZE];
    // Since -1 stands for "not given", 0 remains a blend time of its own; test for a negative
    // value, not for zero.
    int32_t blendTime;  // ms; -1 when the script gives none
    // An animation that moves 120 units in a duration of 800 ms has a speed of 150.
    float moveSpeed;    // units per second of root motion
    int32_t duration;   // ms
    int32_t nameHash;
    uint32_t flags;
    // Needs 64 bits because movement types go up to 44; build the bit with a 64-bit shift, as a
    // shift of a 32-bit 1 by 32 or more is undefined.
    uint64_t movetypes;  // bit per movement type played on the legs
    int32_t usedByReload;
};

struct AnimScriptCondition
{
    int32_t index;
    // Together the two words are as wide as one entry of ClientAnimInfo::conditions. As a bit
    // mask, movement type 44 falls on bit 12 of the word that carries bits 32 to 63.
    uint32_t value[2];
};
static_assert(sizeof(AnimScriptCondition) == 12);

// Holds up to two animations; the same subscript in bodyPart, animIndex and animDuration belongs
// to one of them, so one command can give legs and torso different animations.
struct AnimScriptCommand
{
    int16_t bodyPart[2];
    int16_t animIndex[2];
    // Sixteen bits end at 65,535, while PlayerAnim::duration has 32, so a longer duration does not
    // fit here.
    uint16_t animDuration[2];
    int32_t soundAlias;
    uint16_t tagName;
    uint16_t flags;
};
static_assert(sizeof(AnimScriptCommand) == 20);

// Only the first numConditions and numCommands entries count. Several commands are alternatives
// for an event: BG_GetEventCommand takes one of them at random.
struct AnimScriptItem
{
    int32_t numConditions;
    AnimScriptCondition conditions[MAX_ANIM_ITEM_CONDITIONS];
    int32_t numCommands;
    AnimScriptCommand commands[MAX_ANIM_ITEM_COMMANDS];
};

struct AnimScript
{
    int32_t numItems;
    // Order matters: an event takes the first item that matches, so a general item placed before a
    // special one hides it.
    AnimScriptItem *items[MAX_ANIM_SCRIPT_ITEMS];
};

// --- The runtime records ------------------------------------------------------------------

struct AnimLerpFrame
{
    // Each angle is paired with the flag after it; BG_SwingAngles takes such a pair by address, so
    // the swing carries on from one call to the next.
    float yawAngle;
    int32_t yawing;
    float pitchAngle;
    int32_t pitching;
    // Comparing the whole number, toggle bit included, tells a restart of the same animation from
    // its continuation: 37 followed by 549 is a new start.
    int32_t animationNumber;  // with the toggle bit
    PlayerAnim *animation;
    int32_t animationTime;  // blend time, ms
    float lastPosition[3];
    float animSpeedScale;
    int32_t lastRateTime;
};

struct ClientAnimInfo
{
    int32_t infoValid;
    int32_t clientNum;
    char name[32];
    int32_t team;
    char modelName[64];
    // Model and tag names go together by subscript: the model in slot 2 belongs to the tag in slot
    // 2.
    char attachModelNames[6][64];
    char attachTagNames[6][64];
    AnimLerpFrame legs;
    AnimLerpFrame torso;
    float movementDir;
    float leanf;
    float playerAngles[3];
    int32_t rebuildOnTorsoChange;
    int32_t dobjDirty;
    float controllerAngles[6][3];
    float legsControllerAngles[3];
    float modelOffset[3];
    // Indexed by AnimCondition. An entry can be written whole with BG_StoreClientAnimCondition or
    // by bit with BG_SetClientAnimConditionBit.
    uint64_t conditions[NUM_ANIM_CONDITIONS];
    XAnimTree *tree;
    int32_t weapon;
    uint8_t weaponModel;
    int32_t stanceChangeTime;
    int32_t needsRevive;  // set by the script method "needsrevive"
};

// The records refer to each other by plain address (script items, the animation of a lerp frame),
// so a byte copy of this record would still point at whatever the source pointed at.
struct BgAnimData
{
    // The parsed script.
    PlayerAnim anims[MAX_PLAYER_ANIMS];
    int32_t animCount;
    AnimScript movetypeScripts[NUM_ANIM_STATETYPES][NUM_ANIM_MOVETYPES];
    AnimScript cannedScripts[NUM_ANIM_STATETYPES][NUM_ANIM_MOVETYPES];
    AnimScript stateChangeScripts[NUM_ANIM_STATETYPES][NUM_ANIM_STATETYPES];
    AnimScript eventScripts[NUM_ANIM_EVENTS];
    AnimScriptItem items[MAX_ANIM_SCRIPT_ITEMS_TOTAL];
    int32_t itemCount;
    // The "multiplayer" animation set and its three blend entries.
    XAnimSet *animSet;
    uint16_t torsoAnimIndex;
    uint16_t legsAnimIndex;
    uint16_t turningAnimIndex;
    // Set by the game world.
    int (*soundAliasFromName)(const char *name);
    void (*playSound)(int clientNum, int soundAlias);
    uint16_t notifyName;  // "done"
    int32_t time;
    int32_t animRateTime;
    int32_t frameTime;
    int32_t animUser;
    XModel *(*getXModel)(const char *name);
    void (*createDObj)(DObjModelEntry *models, int count, XAnimTree *tree, int entityNum, int localClient,
                       ClientAnimInfo *ci);
    // The count goes in by address, unlike in createDObj, so the callback can change the length of
    // the model list; it has to run before the list is handed to createDObj to have an effect
    // there.
    void (*attachWeapon)(DObjModelEntry *models, int *count, ClientAnimInfo *ci);
    DObj *(*getDObj)(int entityNum, int localClient);
    void (*freeDObj)(int entityNum, int localClient);
    XAllocFn treeAllocator;
    ClientAnimInfo clientAnimInfo[BG_MAX_CLIENTS];
};

// --- The script parser (bg_animscript.cpp) --------------------------------------------------

// The keyword hash of the parser: case-folded characters weighted by
// position; never -1.
int BG_AnimHash(const char *text);
// Parses "mp/playeranim.script" in both passes around the tree load and
// fills bgs.
void BG_InitPlayerAnimations(const char *mapName);
void BG_ResetPlayerAnimTypeNames();
void BG_SetPlayerAnimTypeName(int index, const char *name);
void BG_ClearScriptVehicles();
void BG_FindPlayerAnimTree();
int BG_AnimationIndexForString(const char *name);
PlayerAnim *BG_AnimationForString(const char *name);
PlayerAnim *BG_GetAnimationForIndex(int index);
const char *BG_GetAnimString(int index);
// The index of an event name, -1 when unknown.
int BG_AnimEventIndex(const char *name);
// The index of a vehicle of the script's vehicle table, -1 when unknown.
int BG_VehicleIndexForName(uint32_t nameString);
int BG_ScriptVehicleCount();
// One bit per seat in 32 bits, so seat numbers have to stay below 32.
uint32_t BG_ScriptVehicleSeatMask(int index);
const char *BG_ScriptVehicleName(int index);

// --- The runtime (bg_animrt.cpp) -------------------------------------------------------------

void BG_StoreClientAnimCondition(int clientNum, int condition, uint64_t value);
void BG_SetClientAnimConditionBit(int clientNum, int condition, int bit);
uint64_t BG_GetClientAnimCondition(int clientNum, int condition);
int BG_GetClientMoveType(const ClientAnimInfo *ci);
int BG_PlayAnim(PlayerNetState *ps, int animNum, int bodyPart, int duration, bool setTimer, bool isContinue,
                bool force);
int BG_PlayAnimName(PlayerNetState *ps, const char *animName, int bodyPart, bool setTimer, bool isContinue, bool force);
int BG_ExecuteCommand(PlayerNetState *ps, const AnimScriptCommand *command, bool setTimer, bool isContinue, bool force);
// Takes an AnimEvent and offers no setTimer choice, unlike BG_PlayAnim and BG_ExecuteCommand.
int BG_FireAnimEvent(PlayerNetState *ps, int event, bool isContinue, bool force);
// The first matching item of an event script and one of its commands at
// random; none when nothing matches.
const AnimScriptCommand *BG_GetEventCommand(PlayerNetState *ps, int event);
// The valid ranges are those of the script tables: state type 0 and movement types 0 to 44.
int BG_AnimScriptAnimation(PlayerNetState *ps, int stateType, int moveType, bool force);
void BG_UpdateConditionsFromPlayerState(PlayerMoveRecord *pm);
bool BG_IsWalkAnim(int animNum);
bool BG_IsCrouchAnim(int animNum);
bool BG_IsMantleAnim(int animNum);
bool BG_IsKnifeMeleeAnim(int animNum);
bool BG_IsProneAnim(int animNum);
// No count is passed, so a caller cannot limit the search to part of its table.
int BG_LookupPairValue(const int32_t *pairs, int key);
void BG_SetPairBit(uint8_t *table, int index, int bit, int row);
// Sixteen bits cannot represent every 32-bit float, so a value sent through this and
// BG_HalfToFloat may come back rounded; do not compare it for equality with the original.
uint16_t BG_FloatToHalf(float value);
float BG_HalfToFloat(uint16_t half);

// --- The player animation tree (bg_animtree.cpp) ----------------------------------------------

void BG_RefreshPlayerModel(int localClient, bool replace, const EntityNetState *es, ClientAnimInfo *ci,
                           uint32_t attachFlagMask);
void BG_UpdatePlayerAnimState(int localClient, const EntityNetState *es, ClientAnimInfo *ci);
void BG_ComputePlayerBoneControllers(const EntityNetState *es, ClientAnimInfo *ci, int frameTime);
// Both angle and swinging are read and written, so pass the stored fields of a lerp frame rather
// than temporaries, or the swing is lost between calls.
void BG_SwingAngles(float destination, float swingTolerance, float clampTolerance, float speed, float *angle,
                    int32_t *swinging);
void BG_PlayerAngles(const EntityNetState *es, ClientAnimInfo *ci);
// The torso flag has to agree with lf: true with the torso frame of ci, false with its legs frame.
void BG_RunLerpFrame(int localClient, const EntityNetState *es, ClientAnimInfo *ci, AnimLerpFrame *lf, int newAnim,
                     bool torso);
void Vec3StepToward(const float *target, float maxStep, float *current);

// --- Dog animation states (bg_dog.cpp) ---------------------------------------------------------

constexpr int DOG_ANIMSTATE_COUNT = 52;
// Lies above the states 0 to 51, so state 5 is stored as 5 or 69 and masking gives 5 again. There
// is room for states up to 63 before the two collide.
constexpr int DOG_ANIMSTATE_TOGGLEBIT = 0x40;
// There are more animations than states, so a state number is not an animation index. Indices 64
// and 65 also overlap the state toggle bit, which therefore cannot mark animations.
constexpr int DOG_ANIM_COUNT = 66;

struct DogAnimInfo
{
    int32_t started;
    int32_t lastState;  // with the toggle bit
    XAnimTree *tree;
};

void Dog_CreateAnims(XAllocFn alloc);
// Returns the animation set, despite the name; the XAnimTree that plays on one dog is in
// DogAnimInfo::tree.
XAnimSet *Dog_GetAnimTree();
void Dog_ClearAnimTree();
int Dog_AnimStateForString(uint32_t name);
// Changes the entity record only; playing the state is left to Dog_RunAnimState, which reads that
// record and keeps its progress in a DogAnimInfo.
void Dog_SetAnimState(EntityNetState *es, int state);
void Dog_RunAnimState(int localClient, const EntityNetState *es, DogAnimInfo *info);
const char *Dog_AnimStateName(int state);
const char *Dog_AnimStateCategoryName(int state);
uint32_t Dog_AnimStateString(int state);
uint32_t Dog_AnimStateCategoryString(int state);
void Dog_RunStateSlot2(int localClient, const EntityNetState *es, DogAnimInfo *info);
void Dog_FinishDeathAnim(int localClient, const EntityNetState *es, DogAnimInfo *info);
void Dog_RegisterDvars();

// --- Player vehicle animations (bg_vehicleanim.cpp) --------------------------------------------

struct VehAnimState
{
    uint8_t initialized;
    // Seat 0 is a real seat, so a record filled with zeros does not mean "no seat"; both seat
    // fields need -1 for that.
    int32_t seatFrom;  // -1 none
    int32_t seatTo;    // -1 none
    uint8_t result;
    int32_t stage;
    int32_t legsAnim;
    uint16_t tag;
};

void VehAnim_RegisterDvars();
void VehAnim_ClearTables();
// Gives a pointer to the state record, so changes made through it are seen by later users of the
// same record.
VehAnimState *VehAnim_GetState(PlayerMoveRecord *pm, int clientNum);
uint16_t VehAnim_GetTag(bool useSpare, int clientNum);
int VehAnim_Move(PlayerMoveRecord *pm);
int VehAnim_PlayStage(PlayerMoveRecord *pm, VehAnimState *state, int stage);
// Takes the entity as read-only and passes its results through position and angles, which the
// caller must supply.
void VehAnim_ApplyRootMotion(const EntityNetState *es, ClientAnimInfo *ci, float *position, float *angles);
