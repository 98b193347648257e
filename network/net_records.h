// The networked records of the game world (owned by the network codec): what clients see of entities
// (EntityNetState), of their own player (PlayerNetState with its objectives
// and hud elements) and of every player (ClientNetInfo).  The snapshot codec
// reads and writes their fields by byte offset, four bytes at a time, so
// every field that goes on the wire is one 32-bit word and the layouts are
// fixed for the 32-bit program.
#pragma once

#include "universal/base.h"

// --- Entity types ------------------------------------------------------------------
// A type of ET_EVENTS or more is an event entity (the event is eType - ET_EVENTS).

enum EntityType : int32_t
{
    ET_GENERAL = 0,
    ET_PLAYER = 1,
    ET_PLAYER_CORPSE = 2,
    ET_ITEM = 3,
    ET_MISSILE = 4,
    ET_INVISIBLE = 5,
    ET_SCRIPTMOVER = 6,
    ET_SOUND_BLEND = 7,
    ET_FX = 8,
    ET_LOOP_FX = 9,
    ET_PRIMARY_LIGHT = 10,
    ET_MOUNTED_MG = 11,
    ET_HELICOPTER = 12,
    ET_PLANE = 13,
    ET_VEHICLE = 14,
    ET_VEHICLE_COLLMAP = 15,
    ET_VEHICLE_CORPSE = 16,
    ET_ACTOR = 17,
    ET_ACTOR_SPAWNER = 18,
    ET_ACTOR_CORPSE = 19,
    ET_EVENTS = 20,
};

// Entity numbers: 1,024 entities, the world and "none" the last two.
constexpr int MAX_GENTITIES = 1024;
constexpr int ENTITYNUM_WORLD = 1022;
constexpr int ENTITYNUM_NONE = 1023;

// --- Entity state ---------------------------------------------------------------------

struct Trajectory
{
    int32_t trType;
    int32_t trTime;
    int32_t trDuration;
    float trBase[3];
    float trDelta[3];
};
static_assert(sizeof(Trajectory) == 36);

// The 15 words of an entity state whose meaning depends on its type.
union LerpEntityStateTypeUnion
{
    struct
    {
        float leanf;
        int32_t vehicleType;
        int32_t vehicleAnimBoneIndex;
        int32_t vehicleSeat;
        int32_t movementDir;
    } player;
    struct
    {
        int32_t launchTime;
        int32_t parentClientNum;
        int32_t fuseTime;
    } missile;
    struct
    {
        float gunAngles[3];
        int32_t ownerNum;
        float heatVal;
        int32_t overheating;
        float pivotOffset;
    } turret;
    struct
    {
        union
        {
            float bodyPitch;  // helicopters and planes
            float throttle;   // ground vehicles
        };
        float bodyRoll;
        float steerYaw;
        int32_t unused3;
        float gunPitch;
        float gunYaw;
        int32_t teamAndOwnerIndex;
        struct
        {
            float pitch;
            float yaw;
        } gunnerAngles[4];
    } vehicle;
    struct
    {
        struct
        {
            int32_t actorNum;
        } index;
        int32_t species;
        int32_t team;
        int32_t enemy;
        struct
        {
            float fBodyPitch;
        } proneInfo;
    } actor;
    struct
    {
        float lerp;
    } soundBlend;
    struct
    {
        float cullDist;
        int32_t period;
    } loopFx;
    struct
    {
        int32_t unused[11];
        int32_t exploderIndex;
    } scriptMover;
    struct
    {
        uint8_t colorAndExp[4];  // red, green, blue, exponent
        float intensity;
        float radius;
        float cosHalfFovOuter;
        float cosHalfFovInner;
    } primaryLight;
    struct
    {
        int32_t data[15];
    } anonymous;
};
static_assert(sizeof(LerpEntityStateTypeUnion) == 60);

struct LerpEntityState
{
    int32_t eFlags;
    Trajectory pos;
    Trajectory apos;
    LerpEntityStateTypeUnion u;
    int32_t useCount;
};
static_assert(sizeof(LerpEntityState) == 140);

union EntityStateAnimUnion
{
    struct
    {
        int32_t legsAnim;
        int32_t torsoAnim;
        float fTorsoPitch;
        float fWaistPitch;
    } anim;
    struct
    {
        int32_t state;
        float fLeanAmount;
        float fAimUpDown;
        float fAimLeftRight;
    } animState;
    struct
    {
        int32_t vehicleType;
    } vehicleState;
};
static_assert(sizeof(EntityStateAnimUnion) == 16);

union EntityStateStageUnion
{
    int32_t helicopterStage;
    int32_t destructibleIndex;  // the destructible-definition slot of a map entity
    int32_t hintStringSlot;     // the hint config-string slot of a use trigger (255 none)
    int32_t bulletHitFlags;     // a bullet impact event: 1 head hit, 4 exit hole
    int32_t dynEntEffect;       // a launched dynamic entity's effect id
    int32_t secondSoundAlias;   // a battle-chatter sound event: the alias index of its second sound
    int32_t effectIndex;        // an effect entity's effect (low 8 bits)
    int32_t meansOfDeath;       // a destructible hit event's means of death (low 8 bits)
};

struct EntityNetState
{
    int32_t number;
    int32_t eType;
    LerpEntityState lerp;
    int32_t time2;
    int32_t otherEntityNum;
    int32_t attackerEntityNum;
    int32_t groundEntityNum;
    int32_t loopSound;
    int32_t surfType;
    int32_t index;
    int32_t clientNum;
    int32_t iHeadIcon;
    int32_t iHeadIconTeam;
    int32_t solid;
    int32_t eventParm;
    int32_t eventSequence;
    int32_t events[4];
    int32_t eventParms[4];
    int32_t weapon;
    int32_t weaponModel;
    int32_t targetname;
    EntityStateAnimUnion un2;
    EntityStateStageUnion un1;
    int32_t un3;
    int32_t partBits[4];
};
static_assert(sizeof(EntityNetState) == 284);

// --- Player state ----------------------------------------------------------------------

constexpr int MAX_OBJECTIVES = 16;
constexpr int MAX_HUDELEMS_PER_PLAYER = 31;
constexpr int MAX_WEAPONS = 256;
constexpr int MAX_PLAYER_STATS = 5;

// One objective as the level holds it and every player's state copies it.
struct ObjectiveState
{
    int32_t state;  // 0 empty, 1 active, 2 invisible, 4 current
    float origin[3];
    int32_t entNum;
    int32_t teamNum;
    int32_t squadId;  // 0 everyone, else the squad word of the players that see it
    int32_t icon;
};
static_assert(sizeof(ObjectiveState) == 32);

// Red, green, blue and alpha bytes, or the four as one word.
union HudElemColor
{
    struct
    {
        uint8_t r;
        uint8_t g;
        uint8_t b;
        uint8_t a;
    };
    uint32_t rgba;
};
static_assert(sizeof(HudElemColor) == 4);

// One networked hud element; type 0 is an empty element.
struct hudelem
{
    int32_t type;
    float x;
    float y;
    float z;
    int32_t targetEntNum;
    float fontScale;
    int32_t font;
    int32_t alignOrg;
    int32_t alignScreen;
    HudElemColor color;
    HudElemColor fromColor;
    int32_t fadeStartTime;
    int32_t fadeTime;
    int32_t label;
    int32_t width;
    int32_t height;
    int32_t materialIndex;
    int32_t offscreenMaterialIdx;
    int32_t fromWidth;
    int32_t fromHeight;
    int32_t scaleStartTime;
    int32_t scaleTime;
    float fromX;
    float fromY;
    int32_t fromAlignOrg;
    int32_t fromAlignScreen;
    int32_t moveStartTime;
    int32_t moveTime;
    int32_t time;
    int32_t duration;
    float value;
    int32_t text;
    float sort;
    HudElemColor glowColor;
    int32_t fxBirthTime;
    int32_t fxLetterTime;
    int32_t fxDecayStartTime;
    int32_t fxDecayDuration;
    int32_t soundID;
    int32_t flags;
};
static_assert(sizeof(hudelem) == 160);

struct SprintState
{
    int32_t sprintButtonUpRequired;
    int32_t sprintDelay;
    int32_t lastSprintStart;
    int32_t lastSprintEnd;
    int32_t sprintStartMaxLength;
};

struct MantleState
{
    float yaw;
    int32_t timer;
    int32_t transIndex;
    int32_t flags;
};

// The state of one player as its own client receives it.
struct PlayerNetState
{
    int32_t commandTime;
    int32_t pm_type;
    int32_t bobCycle;
    int32_t pm_flags;
    int32_t weapFlags;
    int32_t otherFlags;
    int32_t pm_time;
    float origin[3];
    float velocity[3];
    int32_t weaponTime;
    int32_t weaponDelay;
    int32_t grenadeTimeLeft;
    int32_t throwBackGrenadeOwner;
    int32_t throwBackGrenadeTimeLeft;
    int32_t weaponRestrictKickTime;
    int32_t foliageSoundTime;
    int32_t gravity;
    float leanf;
    int32_t speed;
    float delta_angles[3];
    int32_t groundEntityNum;
    float vLadderVec[3];
    int32_t jumpTime;
    float jumpOriginZ;
    int32_t legsTimer;
    int32_t legsAnim;
    int32_t torsoTimer;
    int32_t torsoAnim;
    int32_t movementDir;
    int32_t eFlags;
    int32_t eventSequence;
    int32_t events[4];
    int32_t eventParms[4];
    int32_t clientNum;
    int32_t offHandIndex;
    int32_t offhandSecondary;
    int32_t weapon;
    int32_t weaponstate;
    int32_t weaponShotCount;
    float fWeaponPosFrac;
    int32_t adsDelayTime;
    int32_t spreadOverride;
    int32_t spreadOverrideState;
    int32_t viewmodelIndex;
    float viewangles[3];
    int32_t viewHeightTarget;
    float viewHeightCurrent;
    int32_t viewHeightLerpTime;
    int32_t viewHeightLerpTarget;
    int32_t viewHeightLerpDown;
    float viewAngleClampBase[2];
    float viewAngleClampRange[2];
    int32_t damageEvent;
    int32_t damageYaw;
    int32_t damagePitch;
    int32_t damageCount;
    int32_t damageDuration;
    int32_t damageTimer;
    int32_t stats[MAX_PLAYER_STATS];
    int32_t ammo[MAX_WEAPONS];
    int32_t ammoclip[MAX_WEAPONS];
    float heatpercent[MAX_WEAPONS];
    uint8_t overheat[MAX_WEAPONS];
    int32_t weapons[8];
    int32_t weaponold[8];
    int32_t weaponrechamber[8];
    float proneDirection;
    float proneDirectionPitch;
    float proneTorsoPitch;
    int32_t viewlocked;
    int32_t viewlocked_entNum;
    int32_t cursorHint;
    int32_t cursorHintString;
    int32_t cursorHintEntIndex;
    int32_t iCompassPlayerInfo;
    int32_t radarEnabled;
    int32_t locationSelectionInfo;
    SprintState sprintState;
    float fTorsoPitch;
    float fWaistPitch;
    float holdBreathScale;
    int32_t holdBreathTimer;
    float moveSpeedScaleMultiplier;
    MantleState mantleState;
    int32_t vehicleAnimBoneIndex;
    int32_t vehicleAnimStage;
    int32_t vehicleEntryPoint;
    int32_t vehiclePos;
    int32_t vehicleType;
    int32_t scriptedAnim;
    int32_t shellshockIndex;
    int32_t shellshockTime;
    int32_t shellshockDuration;
    float dofNearStart;
    float dofNearEnd;
    float dofFarStart;
    float dofFarEnd;
    float dofNearBlur;
    float dofFarBlur;
    float dofViewmodelStart;
    float dofViewmodelEnd;
    int32_t actionSlotType[4];
    int32_t actionSlotParam[4];
    int32_t weapAnim;
    float aimSpreadScale;
    int32_t flinchYawAnim;
    int32_t deltaTime;
    int32_t killCamEntity;
    int32_t corpseIndex;
    int32_t perks;  // bit n: perk n
    int32_t poisoned;
    float visionSetLerpRatio;
    float meleeChargeYaw;
    int32_t meleeChargeDist;
    int32_t meleeChargeTime;
    int32_t artilleryInboundIconLocation;
    ObjectiveState objectives[MAX_OBJECTIVES];
    uint8_t weaponModels[MAX_WEAPONS];
    hudelem hudArchived[MAX_HUDELEMS_PER_PLAYER];
    hudelem hudCurrent[MAX_HUDELEMS_PER_PLAYER];
    // Kept beside the networked fields; never sent.
    int32_t waterLevel;         // 0..5; 3 and above: the head is under water
    float smoothedVelocity[2];  // the horizontal velocity smoothed over time
    int32_t loopSound;
    int32_t entityEventSequence;      // the next event of the ring still to publish to the entity
    int32_t entityEventParmSequence;  // the next event parameter still to publish
    int32_t legsAnimDuration;         // hold time of the current legs animation, ms
    int32_t torsoAnimDuration;        // hold time of the current torso animation, ms
};

// --- Client information ----------------------------------------------------------------

// What every client receives of each player.
struct ClientNetInfo
{
    int32_t clientIndex;
    int32_t team;
    int32_t modelindex;
    int32_t attachModelIndex[6];
    int32_t attachTagIndex[6];
    char name[32];
    int32_t rank;
    int32_t prestige;
    int32_t perks;
    char clanAbbrev[8];
    int32_t attachedVehEntNum;
    int32_t attachedVehSeat;
    int32_t needsRevive;
    float maxSprintTimeMultiplier;
    int32_t vehAnimState;
    int32_t squadID;
    int32_t squadTargetLocation;
    int32_t lastDamageTime;
    int32_t lastStandStartTime;
};
static_assert(sizeof(ClientNetInfo) == 148);

// --- What the server reads of an entity --------------------------------------------

// A reference to an entity: its number + 1 (0 for none) and a link into the
// game's handle registry.
struct EntityHandle
{
    uint16_t number;
    uint16_t infoIndex;
};
static_assert(sizeof(EntityHandle) == 4);

// svFlags bits.
constexpr uint8_t SVF_NOCLIENT = 0x01;
constexpr uint8_t SVF_BROADCAST = 0x08;
constexpr uint8_t SVF_CYLINDER = 0x20;  // touched as an upright cylinder
constexpr uint8_t SVF_DISC = 0x40;      // touched as a disc at any height

// Follows the EntityNetState at the start of every game entity.
struct EntityServerInfo
{
    uint8_t linked;  // 1 while the entity is linked into the world
    uint8_t bmodel;
    uint8_t svFlags;
    uint8_t pad0;
    uint32_t clientMask[2];  // bit n set hides the entity from client n
    uint8_t inUse;
    uint8_t pad1[3];
    int32_t broadcastTime;
    float mins[3];
    float maxs[3];
    int32_t contents;
    float absmin[3];
    float absmax[3];
    float currentOrigin[3];
    float currentAngles[3];
    EntityHandle ownerNum;
    int32_t eventTime;  // level time of the last event: the game's own; the server does not read it
};
static_assert(sizeof(EntityServerInfo) == 104);
