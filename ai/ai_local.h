// AI actors and navigation: the records and the routines shared inside the
// folder and with its tests.
#pragma once

#include <cmath>
#include <cstdint>

#include "ai/ai.h"
#include "database/db_records.h"
#include "game/g_world.h"
#include "physics/physics.h"
#include "playersim/bg_anim.h"

// --- Teams and AI types ------------------------------------------------------------------

enum AITeam : int32_t
{
    AI_TEAM_FREE = 0,
    AI_TEAM_AXIS = 1,
    AI_TEAM_ALLIES = 2,
    AI_TEAM_SPECTATOR = 3,
    AI_TEAM_COUNT = 4,
};

enum AIType : int32_t
{
    AI_TYPE_DOG = 0,
};

constexpr int MAX_ACTORS = 16;
constexpr int ACTOR_COLLISION_LIST_SIZE = 200;
constexpr int ENTITYNUM_WORLD_GROUND = 1022;
constexpr int ENTITYNUM_NONE_GROUND = 1023;
constexpr int AI_NO_ACTOR_INDEX = 16;
constexpr float ACTOR_FINAL_ACCURACY_UNSET = -6969.0f;

// --- Actor movement state ------------------------------------------------------------------

using ActorCollisionList = colgeom_visitor_inlined_t<ACTOR_COLLISION_LIST_SIZE>;
// Refills the actor's list of static world pieces for the box grown by the
// margin, unless the box lies strictly inside the cached one with that mask.
inline void ActorVisitor_Query(ActorCollisionList *visitor, const float *mins, const float *maxs, int32_t mask,
                               const float *margin)
{
    visitor->query_box(mins, maxs, mask, margin);
}

enum ActorPhysicsMode : int32_t
{
    AIPHYS_NORMAL_ABSOLUTE = 1,
    AIPHYS_NORMAL_RELATIVE = 2,
    AIPHYS_NOCLIP = 3,
    AIPHYS_FLYING_ABSOLUTE = 4,
    AIPHYS_ZONLY_PHYSICS_RELATIVE = 5,
};

constexpr int ACTOR_MAX_TOUCH_ENTS = 32;

struct ActorPhysicsState
{
    float origin[3];
    float velocity[3];
    uint16_t groundEntityNum;
    int32_t footstepTimer;
    int32_t walking;
    float groundNormalZ;
    int32_t groundSurfaceType;
    float delta[3];
    int32_t alive;
    int32_t entityNum;
    int32_t physicsMode;
    float gravity;
    int32_t msec;
    float mins[3];
    float maxs[3];
    uint8_t prone;
    int32_t clipMask;
    int32_t lastFoliageSoundTime;
    int32_t touchCount;
    int32_t touchEnts[ACTOR_MAX_TOUCH_ENTS];
    int32_t bumpEntityNum;
    float bumpPos[2];
    float bumpNormal[2];
    uint8_t bumpWasStuck;
    uint8_t bumpedThisFrame;
    ActorCollisionList visitor;
};

// --- Actor record ------------------------------------------------------------------------

struct AIStateTransition
{
    int32_t kind;  // 1 set, 2 push, 3 pop
    int32_t state;
};

struct AIOrient
{
    int32_t mode;
    float pitch;
    float yaw;
    float bodyYaw;
};

struct AIGoal
{
    float pos[3];
    float angles[3];
    float radius;
    float height;
    pathnode *node;
    gentity *volume;
};

// --- Actor path record ---------------------------------------------------------------------

constexpr int PATH_MAX_POINTS = 32;

struct PathPoint
{
    float origin[3];
    float dir[2];     // unit 2D direction of the segment that ends here (from point i + 1)
    float length;     // 2D length of that segment
    int32_t nodeNum;  // -1: no node (the goal position, side-step points)
};

// Path flags.
constexpr uint32_t PATH_FLAG_NO_LOOKAHEAD = 0x1;
constexpr uint32_t PATH_FLAG_LOOKAHEAD_OK = 0x2;
constexpr uint32_t PATH_FLAG_CUT = 0x4;
constexpr uint32_t PATH_FLAG_NEGOTIATION_ALLOWED = 0x10;
constexpr uint32_t PATH_FLAG_FAR_POINT = 0x20;
constexpr uint32_t PATH_FLAG_LOOKAHEAD_AT_END = 0x40;
constexpr uint32_t PATH_FLAG_RESET_LOOKAHEAD = 0x80;
constexpr uint32_t PATH_FLAG_RESET_LOOKAHEAD_SHORT = 0x100;
constexpr uint32_t PATH_FLAG_LOOKAHEAD_OK_AGAIN = 0x200;

// Points are stored goal first: point 0 is the goal end, point pointCount - 1
// the point the actor set out from; passed points stay up to totalPointCount.
struct ActorPath
{
    PathPoint points[PATH_MAX_POINTS];
    int16_t pointCount;
    int16_t totalPointCount;
    int16_t sideStepPoints;  // -1: keeping behind sideStepEntNum without a detour
    int16_t negotiationStartIndex;
    int16_t lookaheadIndex;
    int16_t sideStepEntNum;  // 1023: none
    float finalGoal[3];
    float lookaheadDir[3];  // z: height change per unit of 2D distance
    float steerDir[2];
    float lookaheadDist;
    float lookaheadAmount;
    float lookaheadDistToNext;
    int32_t minLookaheadPoints;
    uint32_t flags;
    int32_t pathTime;
    int32_t team;
    float currentSegLength;
    float currentPoint[3];
    int32_t arrivalTimer;
};

// The body-pitch blend.
struct FadeState
{
    uint8_t corpseOrient;
    uint8_t pitchOrient;
    uint8_t active;
    int32_t startTime;
    int32_t duration;  // negative: blending out
    float spare;
    float torsoPitch;
    float waistPitch;
};

// What one actor knows of one sentient (indexed by the sentient's pool index).
struct SentientInfo
{
    uint8_t visible;
    int32_t lastSightCheckTime;
    int32_t lastVisibleTime;
    int32_t lastAttackTime;
    int32_t lastKnownTime;
    int32_t unattackableUntil;
    float lastKnownPos[3];
    pathnode *lastKnownNode;
};

struct AIPotentialThreat
{
    uint8_t valid;
    float direction[2];
};

constexpr int AI_STATE_LEVELS = 5;
constexpr int AI_MAX_TRANSITIONS = 11;
constexpr int AI_REACQUIRE_NODES = 10;
constexpr int AI_VELOCITY_RING_SAMPLES = 10;

struct Actor
{
    gentity *ent;
    Sentient *sentient;
    int32_t type;
    int32_t eState[AI_STATE_LEVELS];
    int32_t eSubState[AI_STATE_LEVELS];
    int32_t stateLevel;
    int32_t stateChangeTime;
    int32_t lastPrepTime;
    AIStateTransition transitions[AI_MAX_TRANSITIONS];
    int32_t transitionCount;
    int32_t eSimulatedState[AI_STATE_LEVELS];
    int32_t simulatedStateLevel;
    int32_t painTime;
    uint8_t allowpain;
    uint8_t allowdeath;
    uint8_t delayeddeath;
    uint8_t providecoveringfire;
    int32_t lastMeleeTime;
    uint16_t aiweapon;
    // What the dog animation states last played on the entity's tree.
    DogAnimInfo dogAnimInfo;
    float lookAngles[2];
    float lookforward[3];
    float lookright[3];
    float lookup[3];
    int32_t eyeUpdateTime;
    float eyePosition[3];
    float eyeForward[3];
    int32_t flashTagTime;
    float flashTagPos[3];
    float flashTagForward[3];
    float lookAtPos[3];
    float lookAtYaw;
    float lookAtYawSpeed;
    uint16_t lookAtAnimNodes[3];
    uint8_t lookAtHasTarget;
    uint8_t lookAtActive;
    int32_t lookAtBlendEndTime;
    float lookAtLeftRate;
    float lookAtRightRate;
    AIOrient codeOrient;
    AIOrient scriptOrient;
    float desiredangle;
    FadeState bodyBlend;
    int32_t proneok;
    float lookAtMaxSpeed;
    float lookAtLeftLimit;
    float lookAtRightLimit;
    float accuracy;
    float accuracyScale;
    int32_t accuracyShots;
    float finalaccuracy;
    int32_t sightTraceCount;
    int32_t damagetaken;
    int32_t damageyaw;
    float damagedir[3];
    uint16_t damagelocation;
    uint16_t damageweapon;
    uint16_t damagemod;
    int32_t traverseMode;
    uint32_t animScriptThread;
    const AnimScriptFunction *animScript;
    uint16_t scriptstate;
    uint16_t lastscriptstate;
    uint16_t statechangereason;
    uint8_t runToPosValid;
    float runToPos[3];
    uint8_t movemode;
    uint8_t safetochangescript;
    uint8_t animDeltaFlag;
    int32_t moveMode;
    int32_t animMode;
    ActorPhysicsState physics;
    ActorPath path;
    // The reacquire search's trim of its path (a visible-point probe): marked
    // by the search, done once the probe has ended.
    int32_t pathTrimIndex;
    int32_t pathTrimStep;
    uint8_t pathTrimMarked;
    uint8_t pathTrimDone;
    float stopanimdistsq;
    int32_t stopSoonPending;
    float walkdist;
    float interval;
    int32_t pathRetryTime;
    int32_t blockedUntil;
    int32_t avoidUntil;
    Actor *followActor;
    gentity *followEnt;
    int32_t dontavoidplayer;
    float pathSideOffset;
    uint8_t keepclaimednode;
    uint8_t keepclaimednodeingoal;
    uint8_t nododgemove;
    float moveDir[2];
    int32_t velocityRingIndex;
    float velocityRing[AI_VELOCITY_RING_SAMPLES][2];
    float leanamount;
    int32_t lastOnGridTime;
    int32_t orientDonePending;
    int32_t reacquireTime;
    int32_t exposedduration;
    AIGoal goal;
    int32_t goalType;
    AIGoal scriptGoal;
    EntityHandle goalEntity;
    float pathenemylookahead;
    float pathenemyfightdist;
    float meleeattackdist;
    uint8_t goalIsEnemy;
    uint8_t ignoreforfixednodesafecheck;
    uint8_t fixednode;
    float fixednodesaferadius;
    EntityHandle fixedNodeSafeVolume;
    float fixedNodeSafeRadiusSq;  // the volume's horizontal radius, squared
    int32_t fixedNodeCheckTime;
    int32_t pacifist;
    int32_t pacifistwait;
    int32_t reacquireListWord;
    pathnode *reacquireNodes[AI_REACQUIRE_NODES];
    int32_t reacquireNodeCount;
    int32_t requestarrivalnotify;
    int32_t arrivalNotifyPending;
    float arrivalPos[3];
    // Where a cover or traversal arrival was started: the offset from the
    // entity to its point, and the yaw to arrive at.
    float arrivalOffset[3];
    float arrivalYaw;
    uint8_t allowedStances;  // stance bits 1 stand, 2 crouch, 4 prone; 0 (never set): all
    int32_t lastMayMoveTime;
    SentientInfo sentientInfo[MAX_SENTIENTS];
    float fovcosine;
    float maxsightdistsqrd;
    int32_t ignoreclosefoliage;
    EntityHandle favoriteenemy;
    uint32_t talkToSpecies;
    float lastenemysightpos[3];
    uint8_t lastenemysightposvalid;
    int32_t ignoresuppression;
    int32_t suppressionwait;
    int32_t suppressionduration;
    int32_t suppressionstarttime;
    float suppressionmeter;
    AIPotentialThreat potentialThreat;
    int32_t nextThreatUpdateTime;
    float grenadeawareness;
    int32_t grenadethrowback;
    EntityHandle grenade;
    int32_t grenadeweapon;
    int32_t grenadeammo;
    int32_t dropweapon;
    int32_t drawoncompass;
    int32_t activatecrosshair;
    uint8_t ignoretriggers;
    uint8_t pushable;
    int32_t inUse;
    int32_t fleeRequested;
    float badplaceawareness;
    float goodshootpos[3];
    int32_t goodshootposvalid;
    EntityHandle pushEnt;
    int32_t flashbanged;
    float flashbangStrength;
    int32_t flashbangimmunity;
    const char *stateName;
};

// --- Sentient record ------------------------------------------------------------------------

struct Sentient
{
    gentity *ent;
    int32_t aiteam;
    EntityHandle script_owner;
    int32_t threatbias;
    int32_t threatbiasgroup;
    uint8_t ignoreme;
    uint8_t ignoreall;
    uint8_t eyeMoved;
    float lastPos[3];
    float maxvisibledist;
    int32_t enemyEventTime;
    int32_t targetedBy;
    gentity *attacker;
    EntityHandle syncedmeleetarget;
    EntityHandle enemy;
    EntityHandle entityTarget;
    float entityTargetThreat;
    int32_t meleeAttackers[4];
    float attackeraccuracy;
    uint8_t ignorerandombulletdamage;
    uint8_t turretinvulnerability;
    pathnode *node;
    pathnode *prevnode;
    pathnode *nearNode;
    int32_t nearNodeTime;
    pathnode *cachedNode;
    uint8_t cachedNodeValid;
    uint8_t cachedNodeApprox;
    float cachedNodePos[3];
    uint8_t inUse;
    int32_t nodeCheckTime;
    uint8_t inmeleecharge;
};

// Pools.
Actor *Actor_Alloc();
// Writes the defaults a freshly initialised actor carries.
void Actor_SetDefaults(Actor *actor);
Sentient *Sentient_Alloc();
Sentient *Sentient_FirstInTeam(uint32_t teamMask);
Sentient *Sentient_NextInTeam(Sentient *sentient, uint32_t teamMask);
void Sentient_SetTeam(Sentient *sentient, int team);
const char *Sentient_TeamName(int team);
int AI_OpposingTeam(int team);
void Sentient_SetEnemy(Sentient *sentient, gentity *enemy, int notify);
void Sentient_Dissociate(Sentient *sentient);
void Sentient_ClaimNode(Sentient *sentient, pathnode *node);
pathnode *Sentient_NearestNode(Sentient *sentient);
void Sentient_InvalidateNearestNode(Sentient *sentient);
bool Sentient_UpdateMoved(Sentient *sentient, bool moved);
void Sentient_CheckClaimedNode(Sentient *sentient);
void Sentient_UpdateNearNode(Sentient *sentient);
void Sentient_ClearPool();

// --- Path nodes ------------------------------------------------------------------------

enum NodeType : int32_t
{
    NODE_BADNODE = 0,
    NODE_PATHNODE = 1,
    NODE_COVER_STAND = 2,
    NODE_COVER_CROUCH = 3,
    NODE_COVER_CROUCH_WINDOW = 4,
    NODE_COVER_PRONE = 5,
    NODE_COVER_RIGHT = 6,
    NODE_COVER_LEFT = 7,
    NODE_COVER_WIDE_RIGHT = 8,
    NODE_COVER_WIDE_LEFT = 9,
    NODE_CONCEALMENT_STAND = 10,
    NODE_CONCEALMENT_CROUCH = 11,
    NODE_CONCEALMENT_PRONE = 12,
    NODE_REACQUIRE = 13,
    NODE_BALCONY = 14,
    NODE_SCRIPTED = 15,
    NODE_NEGOTIATION_BEGIN = 16,
    NODE_NEGOTIATION_END = 17,
    NODE_TURRET = 18,
    NODE_GUARD = 19,
    NODE_NUMTYPES = 20,
};

constexpr uint16_t PNF_DONTLINK = 0x1;
constexpr uint16_t PNF_NOTCHAIN = 0x2;
constexpr uint16_t PNF_DONTSTAND = 0x4;
constexpr uint16_t PNF_DONTCROUCH = 0x8;
constexpr uint16_t PNF_DONTPRONE = 0x10;
constexpr uint16_t PNF_PRIORITY = 0x40;
constexpr uint16_t PNF_ANGLESVALID = 0x8000;

static_assert(NODE_NUMTYPES == PATH_NODE_TYPE_COUNT);
constexpr uint32_t PATH_SUMMARY_DONTLINK_BIT = 0x100000;
constexpr int32_t PATH_CLAIM_FOREVER = 0x7fffffff;
constexpr int PATH_RESERVE_MS = 5000;
constexpr int PATH_DISCONNECT_POOL = 2048;
constexpr int PATH_STORED_VERSION = 8;
constexpr int PATH_LUMP = 40;

extern PathData g_pathData;
extern uint32_t g_scriptNodeCount;
extern float g_lastSearchGoal[3];

const char *Path_NodeTypeName(int type);
pathnode *Path_NodeByIndex(uint32_t index);
uint32_t Path_NodeIndex(const pathnode *node);
pathnode *Path_LoadNode(int number);
int Path_SaveNode(const pathnode *node);
int Path_NodeAllowedStances(const pathnode *node);
int Path_LinkBadPlaceCount(uint32_t from, uint32_t to, int team);
bool G_EntityBlocksPaths(const gentity *ent);
void Path_Init(int restart);
void Path_PreSpawnInit();
void Path_Shutdown();
// Clears the run-time bytes 68 to 127 of a node.
void Path_ClearRuntime(pathnode *node);
uint32_t Path_VisBytes(uint32_t nodeCount);

// Node spawning and script access.
void Path_SpawnNode(const SpawnVarSet *spawnVars, int type);
void Path_SetNodeField(int nodeIndex, int row);
void Path_GetNodeField(int nodeIndex, int row);
void Path_FreeNodeScriptStrings(pathnode *node);
// Zone maps: a node index the zone's network does not hold is refused.
bool Path_IsScriptNodeIndex(int nodeIndex);

// Stored path data.
// Run-codes the visibility bytes into out (room for 2 * size bytes);
// returns the coded length.
uint32_t Path_EncodeVis(const uint8_t *vis, uint32_t size, uint8_t *out);
// Decodes runs from in into size bytes; false when the runs end early or
// run past the decoded size.
bool Path_DecodeVis(const uint8_t *in, uint32_t inLength, uint8_t *out, uint32_t size);
// Builds lump 40 from the current network into a new heap buffer (free[]).
uint8_t *Path_BuildLump(uint32_t *length);
// Reads lump 40 into the network (drop error for bad data).
void Path_ReadLump(const uint8_t *data, uint32_t length);
void Path_SavePaths();
void Path_LoadPaths();
// Gives every node an empty network (no links, no chain data).
void Path_ClearNetwork();

// Visibility and the node tree.
void Path_InstallNetwork(const PathLink *links, uint32_t linkCount, const uint8_t *vis, uint32_t visSize);
bool Path_NodesVisible(const pathnode *a, const pathnode *b);
bool Path_NodesSeeEachOther(const pathnode *a, const pathnode *b);
int Path_GatherNearbyNodes(const pathnode *start, uint16_t *list, int count, float budget);
PathNodeTree *Path_BuildNodeTree(uint16_t *indices, int count);
void Path_NodeEyePoint(const pathnode *node, float *out);
// Forgets the installed links, visibility and tree (a new map).
void Path_ForgetNetwork();

// Friendly chains.
void Path_BuildChains();
pathnode *Path_NearestChainNode(const float *point, const pathnode *current);

// Proximity queries.
struct pathsort_t
{
    pathnode *node;
    float distSq;
};
int Path_NodesInRadius(const float *origin, float radius, float height, pathsort_t *results, int capacity,
                       int typeMask);
pathnode *Path_NearestNodeInPlanes(const float *point, pathsort_t *results, int typeMask, float radius,
                                   const float (*planes)[2], const float *planeDists, int planeCount, int *outCount,
                                   int capacity, int anyHeight);
pathnode *Path_NearestNode(const float *point, pathsort_t *results, int typeMask, float radius, int *outCount,
                           int capacity, int anyHeight);
// The node of the first count entries nearest the point (the first of
// equals); null when count is 0.
pathnode *Path_NearestListed(const pathsort_t *nodes, int count, const float *point);

// Claims and disconnects.
void Path_ClaimNode(pathnode *node, Sentient *sentient);
void Path_ClaimNodeFrom(pathnode *node, Sentient *sentient);
void Path_RelinquishNode(Sentient *sentient);
bool Path_CanClaimNode(pathnode *node, Sentient *sentient);
void Path_ReserveNodeAgainstTeam(pathnode *node, int team);
void Path_DisconnectPathsForEntity(gentity *ent);
void Path_DisconnectBlockingEntities();
void Path_ResetDisconnectPool();
Sentient *Path_NodeOwner(const pathnode *node);

// Search.
struct PathSearchResult;
// Where a successful search writes its path: the record, the searcher's
// position (the path's start) and whether it may take a negotiation link.
// Without one the search only tells whether (or which node) it reached.
struct PathRequest
{
    ActorPath *path;
    const float *actorPos;
    bool allowNegotiation;
};
bool Path_FindPath(int team, pathnode *start, pathnode *goal, const float *goalPos, bool ignoreBadPlaces,
                   const PathRequest *request = nullptr);
bool Path_FindPathFromPoint(int team, pathnode *start, const float *goalPos, const PathRequest *request = nullptr);
bool Path_FindPathBetweenPoints(int team, const float *startPos, const float *goalPos,
                                const PathRequest *request = nullptr);
pathnode *Path_FindPathOrNearest(int team, pathnode *start, pathnode *goal, const PathRequest *request = nullptr);
pathnode *Path_FindPathAwayNoPlanes(int team, const float *startPos, const float *awayFrom, float distance,
                                    const PathRequest *request = nullptr);
pathnode *Path_FindPathDirectional(int team, pathnode *start, pathnode *goal, const float *dir, float wantedDist,
                                   const PathRequest *request = nullptr);
pathnode *Path_FindClosestReachableNode(int team, pathnode *start, const float *point);
// The node the search reached each node from (null at the start).
pathnode *Path_SearchParent(const pathnode *node);
int32_t Path_SearchCounter();

// Movement physics.
int Actor_Physics(ActorPhysicsState *state);
void Actor_PostPhysics(ActorPhysicsState *state);
void ActorPhysics_Init(ActorPhysicsState *state);

// Network build and level-start checks.
void Path_DropNodesToGround();
void Path_ConnectPaths();
bool Path_CheckOverlaps();
// Whether a walk from one point to another links them (the builder's test).
bool Path_WalkLinks(const float *from, const float *to);
// The map whose BSP file holds the stored paths (kept by Path_Init).
const char *Path_GameMapName();
void Path_SetGameMapName(const char *name);
// Reads lump 40 of the running map; false when the map holds no paths.
bool Path_LoadPathsChecked();
bool Path_ReadLumpChecked(const uint8_t *data, uint32_t length);
bool Path_NetworkInstalled();
constexpr int FL_BLOCKS_PATHS_AT_START = 0x20000000;
void Path_ForgetBuiltLinks();

// --- Actor paths, lookahead, side steps, goals and turning ---------------------------------

// An angle difference in degrees taken once to [-180, 180]: the remainder of
// 360, a turn off when it passes a half turn.
inline float AI_FoldAngle180(float angle)
{
    angle = std::fmod(angle, 360.0f);
    if (angle > 180.0f)
        angle -= 360.0f;
    else if (angle < -180.0f)
        angle += 360.0f;
    return angle;
}

// An angle in degrees wrapped to [-180, 180).
inline float AI_WrapAngle180(float angle)
{
    angle = std::fmod(angle + 180.0f, 360.0f);
    if (angle < 0.0f)
        angle += 360.0f;
    return angle - 180.0f;
}

// The box traces of the path code: the game's traces by default; a test
// may point them at a world of its own.
using AI_TraceBoxFn = void (*)(TraceResult *result, const float *start, const float *mins, const float *maxs,
                               const float *end, int passEntityNum, int contentMask);
// Whether a box swept from start to end touches the entity (any content).
using AI_SweepTouchesFn = bool (*)(const float *start, const float *mins, const float *maxs, const float *end,
                                   int entityNum);
extern AI_TraceBoxFn ai_traceBox;
extern AI_SweepTouchesFn ai_sweepTouchesEntity;

constexpr float PATH_LOOKAHEAD_START = 32768.0f;
constexpr float PATH_LOOKAHEAD_MAX = 65536.0f;
constexpr float PATH_LOOKAHEAD_MIN = 0.001f;
constexpr float PATH_STEP_HEIGHT = 18.0f;
constexpr float PATH_PRONE_STEP_HEIGHT = 10.0f;
constexpr int PATH_PREDICTION_MASK = 0x820011;
constexpr int PATH_PREDICTION_MASK_ENTS = 0x2820011;

// Path record.
void Path_InitRecord(ActorPath *path);
void Path_Clear(ActorPath *path);
void Path_Backup(const ActorPath *path);
void Path_Restore(ActorPath *path);
bool Path_Generate(ActorPath *path, int team, const float *actorPos, const float *goalPos, pathnode *startNode,
                   pathnode *endNode, bool useGoalPos, bool allowNegotiation);
void Path_RemovePoints(ActorPath *path, int count, bool keepGoal);
void Path_TrimAtBadPlace(ActorPath *path, int team);
void Path_CarryLookaheadAmount(ActorPath *path, const float *actorPos);
bool Path_Exists(const ActorPath *path);
bool Path_UsesNegotiation(const ActorPath *path);
// The node at which the path's negotiation link starts (none: null), and
// that node's traversal script: its code offset and its name.
pathnode *Path_NegotiationStartNode(const ActorPath *path);
struct PathAnimScript
{
    int32_t handle;
    uint16_t name;
};
bool Path_NegotiationAnimScript(const ActorPath *path, PathAnimScript *out);
bool Path_HasSideStep(const ActorPath *path);
bool Path_NeedsReplan(const ActorPath *path);
bool Path_LookaheadExhausted(const ActorPath *path);
bool Path_RemainingLongerThan(const ActorPath *path, float dist);
bool Path_EndsWithin(const ActorPath *path, float dist);
bool Path_PointAhead(const ActorPath *path, const float *actorPos, float *out);
// Cuts the path after the last point inside the goal; false when the
// actor's point on the path is outside it.
bool Path_TrimToGoalVolume(ActorPath *path, const AIGoal *goal);
int Path_AllowedStancesAhead(const ActorPath *path);
bool Path_HasLeftStartNode(const ActorPath *path);
// The entity of the actor whose record this is (1023 for a record of no actor).
int Path_OwnerEntityNum(const ActorPath *path);

// Lookahead and prediction.
bool Path_PredictionTrace(const float *start, const float *end, int passEnt, int mask, float *endPos, float stepHeight,
                          bool allowStartSolid, int tracerEntNum);
int Path_PredictionTraceWithEntities(const float *start, const float *end, const int *entities, int count, int passEnt,
                                     int mask, float *out);
bool Path_CheckPrediction(const ActorPath *path, const float *from, const float *to);
void Path_UpdateLookahead(ActorPath *path, const float *actorPos, bool forceFail, bool accumulate, bool allowBackup);
void Path_UpdateLookaheadAfterMove(ActorPath *path, const float *oldPos, const float *newPos);
void Path_UpdateLookaheadNewPath(ActorPath *path, const float *actorPos);
bool Path_TurnAllowed(const ActorPath *path, const float *moveDir);

// Side steps.
bool Path_AttemptSideStep(ActorPath *path, const float *actorPos, const float *sidePoint, const float *aheadPoint,
                          int rejoinIndex, const int *entities, int count, int passEnt, int mask,
                          bool allowLookaheadRejoin);

// Goals and paths to goals.
bool Actor_PointInGoal(const float *point, const AIGoal *goal);
bool Actor_PointInGoalWithMargin(const float *point, const AIGoal *goal, float margin);
bool Actor_IsAtGoal(Actor *actor);
bool Actor_HasPath(const Actor *actor);
void Actor_ClearPath(Actor *actor);
// Stops following another actor or an entity.
void Actor_ClearFollow(Actor *actor);
bool Actor_FindPathToPoint(Actor *actor, const float *point, bool flag);
bool Actor_FindPathToGoalNode(Actor *actor, pathnode *node);
void Actor_FindPathToGoal(Actor *actor);
void AIGoal_SetRadius(AIGoal *goal, float radius);
void AIGoal_SetHeight(AIGoal *goal, float height);
// Copies every limit of the goal but its position.
void AIGoal_CopyLimits(AIGoal *dest, const AIGoal *src);
// keepclaimednode, or keepclaimednodeingoal with the claimed node in the
// goal (a node outside it clears that flag).
bool Actor_GoalNodeAcceptable(Actor *actor);
// The actor stands within 80 units vertically and dist horizontally of its
// claimed node (none: false); at it within 15.
bool Actor_NearClaimedNode(const Actor *actor, float dist);
bool Actor_AtClaimedNode(const Actor *actor);
// The claimed node stays the actor's: acceptable in the goal, or stood on.
bool Actor_KeepsClaimedNode(Actor *actor);
// The node's origin touches the entity.
bool Actor_AtNodeOfEntity(const pathnode *node, gentity *ent);
// The goal is not the script goal as set: another goal type, a goal entity,
// or another position or radius.
bool Actor_ScriptGoalDiffers(const Actor *actor);
// No path, or the trim of its path has finished.
bool Actor_PathDone(const Actor *actor);
// Clears the whole path record and the avoid time.
void Actor_ResetPath(Actor *actor);
// The sentient's enemy entity and its sentient, its origin and the point to
// aim at (the eye of a sentient, else the centre of the bounds); none (null,
// false) without an enemy.
gentity *Actor_GetEnemyEntity(const Actor *actor);
Sentient *Actor_GetEnemySentient(const Actor *actor);
const float *Actor_GetEnemyOrigin(const Actor *actor);
bool Actor_GetEnemyAimPoint(const Actor *actor, float *out);
// The enemy, known within the last 10 s when a sentient, stands within 80
// units vertically and min(goal radius, 64) horizontally of the goal.
bool Actor_NearGoalWithEnemyKnown(Actor *actor);
// The teller's newer knowledge of the sentient becomes the actor's (not yet
// confirmed by an attack) when the teller talks to the actor's type.
bool Actor_CopySentientInfo(Actor *actor, Actor *teller, const Sentient *known);
// The actor's index in the actor pool; the actors in use whose sentient's
// team bit is in the mask, in pool order (null after the last).
int Actor_PoolIndex(const Actor *actor);
Actor *Actor_FirstInTeam(uint32_t teamMask);
Actor *Actor_NextInTeam(const Actor *after, uint32_t teamMask);

// Orientation and turning.
enum AIOrientMode : int32_t
{
    AI_ORIENT_INVALID = 0,
    AI_ORIENT_DONT_CHANGE = 1,
    AI_ORIENT_MOTION = 2,
    AI_ORIENT_ENEMY = 3,
    AI_ORIENT_ENEMY_OR_MOTION = 4,
    AI_ORIENT_ENEMY_OR_MOTION_SIDESTEP = 5,
    AI_ORIENT_GOAL = 6,
};
constexpr float AI_TURN_RATE = 15.0f;
constexpr float AI_TURN_RATE_BLENDING = 1.8f;
void Actor_SetOrientMode(Actor *actor, int mode);
void AIOrient_SetAngles(AIOrient *orient, float pitch, float yaw);
void AIOrient_SetBodyYaw(AIOrient *orient, float yaw);
// Faces the direction: its pitch and yaw through AIOrient_SetAngles.
void AIOrient_SetFromDirection(AIOrient *orient, const float *dir);
void Actor_SetLookAngles(Actor *actor, float pitch, float yaw);
void Actor_TurnBody(Actor *actor);
void Actor_TurnEyes(Actor *actor);
bool FadeState_IsActive(FadeState *fade, int time);
bool FadeState_IsFadingIn(const FadeState *fade);
float FadeState_GetFraction(FadeState *fade, int time);

// --- Senses, threats, events and states -------------------------------------------------

struct TraceResult;

// The world, model and script services the senses and the animation
// scripts use.  They hold the game's and the script engine's calls; tests
// put their own in to build a world of their own.
struct AISenseServices
{
    // True when nothing of the content mask lies between the points (the
    // two entities are skipped).
    bool (*sightTrace)(const float *start, const float *end, int passEntityNum, int passEntityNum2, int contentMask);
    // A zero-size trace: the entity hit (ENTITYNUM_NONE when it ran through
    // or hit the world, ENTITYNUM_WORLD for the world); false when it ran through.
    bool (*lineTrace)(const float *start, const float *end, int passEntityNum, int contentMask, int *hitEntityNum);
    // The world origin and forward axis of a tag of the entity's model;
    // false when the model has no such tag.
    bool (*tagOrientation)(gentity *ent, uint32_t tagName, float *origin, float *forward);
    // The game's melee trace along the first axis of the aim.
    gentity *(*meleeTrace)(gentity *ent, const float (*axis)[3], const float *start, WeaponDef *weapon, float range,
                           float width, float height, int time);
    uint32_t (*startThread)(gentity *ent, int function);
    bool (*threadAlive)(uint32_t thread);
    void (*releaseThread)(uint32_t thread);
    // Notifies the entity; with an originator or a point these go along as
    // the two parameters (an absent originator as undefined).
    void (*notify)(gentity *ent, const char *name, gentity *originator, const float *point);
    void (*rewindTime)();
    void (*runWaitingThreads)();
    void (*runFrame)();
    // Processes one pending animation notify of the entity; false when none
    // was left.
    bool (*processAnimNotify)(gentity *ent);
};
extern AISenseServices g_aiSenses;
// Puts the game's and the script engine's calls back.
void AI_UseGameSenseServices();

// Look-at.
void Actor_UpdateLookAt(Actor *actor);
void Actor_SetLookAtYawLimits(Actor *actor, float left, float right, float blendTime);
// The animation tree against which the look-at's script animation
// arguments are resolved.
const XAnimTree *Actor_GetLookAtWord(const Actor *actor);
void Actor_SetLookAtAnimNodes(Actor *actor, uint16_t node0, uint16_t node1, uint16_t node2);

// The state machine.
enum AIState : int32_t
{
    AIS_NONE = 0,
    AIS_EXPOSED = 1,
    AIS_GRENADE = 3,
    AIS_FLEE = 4,
    AIS_DEATH = 6,
    AIS_PAIN = 7,
    AIS_SCRIPTED = 8,
    AIS_CUSTOMANIM = 9,
    AIS_NEGOTIATION = 10,
    AIS_COUNT = 11,
    AIS_FIRST_PUSHABLE = 7,
};

enum AIStateTransitionKind : int32_t
{
    AIST_SET = 1,
    AIST_PUSH = 2,
    AIST_POP = 3,
};

enum AIThinkResult : int32_t
{
    AI_THINK_DONE = 0,
    AI_THINK_AGAIN = 1,
    AI_THINK_DELETE = 2,
};

struct AIStateHandlers
{
    bool (*start)(Actor *actor, int state);
    void (*finish)(Actor *actor, int nextState);
    void (*suspend)(Actor *actor, int pushedState);
    bool (*resume)(Actor *actor, int poppedState);
    int (*think)(Actor *actor);
    void (*touch)(Actor *actor, gentity *other);
    void (*pain)(Actor *actor, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                 int hitLoc);
};
// The 11 rows of each AI type (null operations are absent handlers).
extern const AIStateHandlers *g_aiStateTables[1];
bool AI_GenericResume(Actor *actor, int poppedState);
void AI_GenericSuspend(Actor *actor, int pushedState);
void AI_GenericFinish(Actor *actor, int nextState);
void AI_GenericTouch(Actor *actor, gentity *other);
void AI_GenericPain(Actor *actor, gentity *attacker, int damage, const float *point, int meansOfDeath, const float *dir,
                    int hitLoc);
// Whether the actor's type has handlers for the state.
bool Actor_StateHasHandlers(const Actor *actor, int state);
void Actor_SetState(Actor *actor, int state);
bool Actor_PushState(Actor *actor, int state);
void Actor_PopState(Actor *actor);
void Actor_ForceState(Actor *actor, int state);
void Actor_ProcessStateTransitions(Actor *actor);
void Actor_InitStateStack(Actor *actor);
void Actor_SetSubState(Actor *actor, int subState);
bool Actor_IsStateSimulated(const Actor *actor, int state);
// The scripted or the negotiation state is on the simulated stack.
bool Actor_IsScriptedOrNegotiating(const Actor *actor);
bool Actor_IsStateQueued(const Actor *actor, int state);
bool Actor_IsInDeathState(const Actor *actor);
bool Actor_IsInPainState(const Actor *actor);
int Actor_CurrentState(const Actor *actor);
void Actor_StartBaseState(Actor *actor);
void Actor_StartAllBaseStates();

// Sight and eyes.
constexpr int AI_SIGHT_MASK = 0x2809801;          // foliage does not block
constexpr int AI_SIGHT_MASK_FOLIAGE = 0x2809803;  // foliage blocks
constexpr int AI_WEAPON_LINE_MASK = 0x2008861;
constexpr int AI_RECENT_SIGHTING_MS = 10000;
SentientInfo *Actor_SentientInfo(Actor *actor, const Sentient *sentient);
// The sight record's flag, its update time and, when set, its set time.
void AI_SetTimedFlag(SentientInfo *info, bool visible);
// The time is set and less than 10 s old.
bool AI_IsRecentTime(int time);
void Actor_UpdateEyeInformation(Actor *actor);
void Actor_GetEyePosition(Actor *actor, float *out);
void Actor_GetEyeDirection(Actor *actor, float *out);
void Sentient_GetEyePosition(const Sentient *sentient, float *out);
int Actor_GetFlashTag(Actor *actor, float *position, float *forward);
void Actor_GetClampedEyePosition(Actor *actor, float *out);
int Actor_SightTrace(Actor *actor, const float *from, const float *to, int ignoreEntityNum);
int Actor_CanSeePointEx(Actor *actor, const float *point, float fovCosine, float maxDistSq, int ignoreEntityNum);
int Actor_CanSeePoint(Actor *actor, const float *point, int ignoreEntityNum);
int Actor_CanSeePointNoIgnore(Actor *actor, const float *point);
int Actor_CanSeeEntity(Actor *actor, gentity *ent, float fovCosine, float maxDistSq);
int Actor_CanSeeEntityDefault(Actor *actor, gentity *ent);
int Actor_CanSeeSentientCached(Actor *actor, Sentient *sentient, int maxAge);
int Actor_CanSeeSentientWithin(Actor *actor, Sentient *sentient, int maxAge, float fovCosine, float maxDistSq);
int Actor_CanSeeEnemy(Actor *actor);
int Actor_EnemySeenRecently(Actor *actor, int useNodes);
int Actor_EnemyKnownRecently(Actor *actor, int skipNodes);
int Actor_CanSeePointsWithin(Actor *actor, const float *from, const float *to, float maxDistSq, int ignoreEntityNum);
int Actor_WeaponCanSeeEnemy(Actor *actor);
int Actor_LineOfFireClear(Actor *actor, const float *from, const float *to);
void Actor_MarkSentientKnown(Actor *actor, Sentient *sentient);
void Actor_UpdateLastEnemySightPos(Actor *actor);
void Actor_UpdateSight(Actor *actor);

// Threats.
constexpr int32_t THREAT_BIAS_NEVER = INT32_MIN;
constexpr int THREAT_GROUP_MAX = 16;
extern uint16_t g_threatGroupNames[THREAT_GROUP_MAX];
extern int32_t g_threatGroupCount;
extern int32_t g_threatBias[THREAT_GROUP_MAX][THREAT_GROUP_MAX];
void Actor_InitThreatUpdateTime(Actor *actor);
void Actor_UpdateThreat(Actor *actor);
void Actor_SetPotentialThreat(Actor *actor, float yaw);
void Actor_ClearPotentialThreat(Actor *actor);
// True when the other sentient sets ignoreme or its group is never a threat
// to the sentient's group.
bool Sentient_IgnoresAsThreat(const Sentient *sentient, const Sentient *other);
// True when the actor has not known where the sentient is for 2 s or more.
bool Actor_KnowledgeStale(Actor *actor, const Sentient *sentient);
// The group of that name among those in use, -1 when none.
int ThreatBias_FindGroup(uint32_t name);
void ThreatBias_Set(int a, int b, int32_t value);
void ThreatBias_SetNeverThreat(int a, int b);
int32_t ThreatBias_Get(int a, int b);
// The valid flag; the direction is copied when valid.
bool Actor_GetPotentialThreat(const Actor *actor, float *direction);
// Five times the accuracy against a player at the distance: near, far, or
// in between linearly.
float Actor_PlayerRangeAccuracy(float distance);
void Actor_FlagEnemyUnattackable(Actor *actor);
void Actor_ClearUnattackableFlags(Actor *actor);
void ThreatBias_Shutdown();
void ThreatBias_CreateGroup(const char *name);
void ThreatBias_FillRow(int group, uint8_t byte);
// A uniform float in (0, 1) from the seed cell, which takes the new seed.
float Random_Uniform(int32_t *seed);

// Events.
enum AIEventKind : int32_t
{
    AI_EV_FOOTSTEP = 2,
    AI_EV_FOOTSTEP_LITE = 3,
    AI_EV_NEW_ENEMY = 4,
    AI_EV_PAIN = 5,
    AI_EV_DEATH = 6,
    AI_EV_EXPLOSION = 7,
    AI_EV_GRENADE_PING = 8,
    AI_EV_PROJECTILE_PING = 9,
    AI_EV_GUNSHOT = 10,
    AI_EV_SILENCED_SHOT = 11,
    AI_EV_BULLET = 14,
    AI_EV_PROJECTILE_IMPACT = 15,
    AI_EV_BADPLACE_ARC = 18,
    AI_EV_BADPLACE_LIMITED_ARC = 19,
    AI_EV_REALLY_BADPLACE_ARC = 20,
    AI_EV_BADPLACE_VOLUME = 23,
    AI_EV_COUNT = 25,
};
constexpr int AI_MAX_LISTENERS = 32;
float AI_EventRadiusSquared(int kind);
int AI_EventKindForName(const char *name);
// The entity's origin lies in the cylinder sector or within 15 units of it.
bool Actor_InCylinderSector(const gentity *ent, const float *centre, float radius, float angle1, float angle2,
                            float halfHeight);
const char *AI_EventName(int kind);
float AI_EventExtra(int kind);
void Sentient_BroadcastEvent(Sentient *sentient, int kind);
void Actor_ReceiveEvent(Actor *actor, gentity *originator, int kind, const float *point);
void Actor_NoteAttacker(Actor *actor, Sentient *sentient);
void Actor_NoteSentient(Actor *actor, Sentient *sentient);
void AI_AddEventListener(gentity *ent, const char *notifyName);
void AI_RemoveEventListener(gentity *ent, const char *notifyName);
void AI_SetListenerCount(int count);
int AI_GetListenerCount();
void AI_RemoveAllListenersOf(int entityNum);
int AI_FirstListener(int kind, int teamMask);
int AI_NextListener(int index, int kind, int teamMask);
int AI_ListenerEntity(int index);
void AI_NotifyListener(gentity *listener, gentity *originator, int kind, const float *point);
// Bad-place warnings: the actors whose origin touches the volume entity
// within the radius of its origin, or that stand in the cylinder sector
// around the centre (the yaws in degrees, the height a half-height).
void AI_BroadcastEventInVolume(gentity *originator, int kind, int teamMask, gentity *volume, float radius);
void AI_BroadcastEventInArc(gentity *originator, int kind, int teamMask, const float *centre, float radius,
                            float angle1, float angle2, float height);
void Actor_ReceiveLineEvent(Actor *actor, gentity *originator, int kind);
void Actor_ReceiveArcEvent(Actor *actor, gentity *originator, int kind);
void Actor_ReceiveVolumeEvent(Actor *actor, gentity *originator, int kind);
// A bad place asks the actor to flee at the level (1, or 2 for a really bad
// one), taken with the chance of the awareness.
void Actor_RequestFlee(Actor *actor, float awareness, int level);

// Animation scripts and melee.
enum AIMoveModeName : uint8_t
{
    AI_MOVEMODE_STOP = 0,
    AI_MOVEMODE_STOP_SOON = 1,
    AI_MOVEMODE_WALK = 2,
    AI_MOVEMODE_RUN = 3,
};
constexpr int ANIMSCRIPT_DOG_SCRIPTED = 17;
constexpr int EF_ANIM_SCRIPTED = 0x2000;
void Actor_StopAnimScript(Actor *actor);
int Actor_IsAnimScriptRunning(const Actor *actor);
void Actor_SetAnimScript(Actor *actor, const AnimScriptFunction *entry, int movemode, int defaultMoveMode);
const AnimScriptFunction *Actor_AnimScriptEntry(const Actor *actor, int slot);
void Actor_AnimScripted(Actor *actor);
void Actor_AnimSpecific(Actor *actor, const AnimScriptFunction *entry, int defaultMoveMode, int deltaFlag);
void Actor_AnimDeath(Actor *actor);
void Actor_AnimPain(Actor *actor);
const AnimScriptFunction *Actor_GetStopAnimScript(const Actor *actor);
// Lets go of pushEnt once it is out of reach, yields to it no longer while it
// follows this actor, and gives it up when the path leads away from it.
void Actor_CheckPushAside(Actor *actor);
void Actor_AnimCombat(Actor *actor);
void Actor_AnimStopOrRun(Actor *actor, const AnimScriptFunction *entry);
void Actor_AnimStopOrWalk(Actor *actor, const AnimScriptFunction *entry);
void Actor_AnimMoveWalk(Actor *actor);
void Actor_AnimMoveRun(Actor *actor);
void Actor_AnimMoveOrStop(Actor *actor, const AnimScriptFunction *entry);
struct AIAimRecord
{
    float axis[3][3];
    float start[3];
    float forward[3];
    WeaponDef *weapon;
};
void Actor_GetAimRecord(Actor *actor, AIAimRecord *out);
gentity *Actor_Melee(Actor *actor, const float *direction);

// --- Node operations, releases with reservations, bounded searches ---------------------

// Handlers of the node operations that are not built-ins (scripts cannot
// reach them): clear or set a turret node's turret, whether a node is held,
// and a node's priority flag.
void Path_ScrClearTurretNode();
void Path_ScrSetTurretNode();
void Path_ScrIsNodeOccupied();
void Path_ScrSetNodePriority();
// Stores script argument 0 into a float field of the node (a negative value
// is reported and stored as 0).
void Path_SetNodeFloatField(pathnode *node, int row);
// Pops the top script value into the named field of the node's object.
void Path_SetNodeScriptValue(pathnode *node, uint32_t name);
void Path_FreeNodeScriptObject(pathnode *node);
void Path_FreeAllNodeScriptObjects();

// Releases the sentient's node keeping it (and the overlapping nodes it
// frees) reserved for the sentient until now + delay (below 1: free), or for
// the standard 5,000 ms.
void Path_RelinquishNodeWithDelay(Sentient *sentient, int delay);
void Path_RelinquishNodeReserved(Sentient *sentient);
// Asks the node's holder to give the node up (as a displacing claim does).
void Path_AskHolderToGiveUp(pathnode *node, Sentient *sentient);
// Whether a turret node's turret entity exists and is a turret; the world
// yaws of its arc wrapped into [0, 360) (315 and 45 without a turret).
bool Path_TurretNodeHasTurret(const pathnode *node);
void Path_TurretNodeYawArc(const pathnode *node, float *minYaw, float *maxYaw);

// 2D half-planes: a node is inside plane j when dot(node xy, normals[j]) is
// at most dists[j].
struct PathPlanes
{
    const float (*normals)[2];
    const float *dists;
    int count;
};
// Whether a node lies in the searching actor's goal area.
using PathNodeAdmit = bool (*)(const pathnode *node, void *context);
// The bounded variants return the node their search reached (null: none);
// its searchParent chain leads back to the start.
pathnode *Path_FindPathWithPlanes(int team, pathnode *start, pathnode *goal, const float *goalPos,
                                  const PathPlanes &planes, bool ignoreBadPlaces, const PathRequest *request = nullptr);
pathnode *Path_FindPathInCylinder(int team, pathnode *start, const float *goalPos, const float *centre, float radius,
                                  float halfHeight, const PathPlanes &planes, const PathRequest *request = nullptr);
pathnode *Path_FindPathInCylinderNoPlanes(int team, pathnode *start, const float *goalPos, const float *centre,
                                          float radius, float halfHeight, const PathRequest *request = nullptr);
pathnode *Path_FindPathToSightOfNode(int team, const float *startPos, const PathPlanes &planes, const float *goalPos,
                                     const pathnode *goalNode, float distSq, PathNodeAdmit inGoal, void *context,
                                     const PathRequest *request = nullptr);
pathnode *Path_FindPathToSightInGoal(int team, const float *startPos, const float *goalPos, const pathnode *goalNode,
                                     float distSq, PathNodeAdmit inGoal, void *context,
                                     const PathRequest *request = nullptr);
pathnode *Path_FindPathAway(int team, pathnode *start, const float *awayFrom, float distance, const PathPlanes &planes,
                            const PathRequest *request = nullptr);
// The first node, searched from the searcher's nearest node, that directly
// sees the nearest node of the sentient to be seen.
pathnode *Path_FindNodeSeeing(int team, Sentient *seen, Sentient *searcher);

// --- Sentient helpers -------------------------------------------------------------------

// The part of Sentient_Dissociate that concerns one other sentient.
void Sentient_RemoveReferences(Sentient *sentient, Sentient *other);
// The receiving sentient claims the giver's node from whoever holds it.
void Sentient_GiveClaimedNode(Sentient *from, Sentient *to);
// The nearest reachable node of the types within 192 units of the sentient.
pathnode *Sentient_FindNearbyNode(Sentient *sentient, int typeMask, pathsort_t *results, int capacity);
// The origin raised by half of 72 (actors) or 70; the horizontal forward of
// the entity's yaw; 6 for an actor's entity, 10 otherwise.
void Sentient_GetMidPoint(const Sentient *sentient, float *point);
void Sentient_GetForward(const Sentient *sentient, float *forward);
float Sentient_GetSizeFactor(const Sentient *sentient);

// --- Node helpers --------------------------------------------------------------------------

// Whether the node lies in the cylinder sector (2D distance less 15 within
// the radius of 0, the height band, the yaw arc).
bool Path_NodeInCylinderSector(const pathnode *node, const float *centre, float radius, float startYaw, float endYaw,
                               float halfHeight);
// The first node whose type bit is in the mask, the next one after a node,
// and whether a node is node n.
pathnode *Path_FirstNodeOfTypes(uint32_t typeMask);
pathnode *Path_NextNodeOfTypes(const pathnode *after, uint32_t typeMask);
bool Path_IsNthNode(const pathnode *node, uint32_t n);
int Path_NodesInRadiusAnyHeight(const float *origin, float radius, pathsort_t *results, int capacity, int typeMask);

// --- Sentient positions and the active goal ---------------------------------------------

// An actor's clamped eye, else the player's eye.
void Sentient_GetClampedEyePosition(const Sentient *sentient, float *point);
// An actor's eye, else the origin raised by 0.7 of a player's view height.
void Sentient_GetTargetPoint(const Sentient *sentient, float *point);
// Drops an actor's path when it ends on the sentient's claimed node
// (80 units vertically, 2 horizontally).
void Sentient_DropPathToClaimedNode(Sentient *sentient);
// The kinds of the active goal: the script goal, the goal entity, the enemy.
constexpr int AI_GOAL_SCRIPT = 0;
constexpr int AI_GOAL_ENTITY = 1;
constexpr int AI_GOAL_ENEMY = 3;
// Derives the active goal from the enemy, the goal entity or the script goal.
void Actor_UpdateGoal(Actor *actor);
// Searches the path again from where a negotiation left the actor to the
// path's old end.
void Actor_ResumePathAfterNegotiation(Actor *actor);
// When crowded, picks the other actor within 30 units to yield to.
void Actor_UpdatePushEnt(Actor *actor);
// An incremental search, one sight test per call, for the first point of
// the path, walking from the actor toward the goal, that the actor sees from
// a position; the path is then cut so that point becomes its goal (when no
// point is seen the actor stops).  Probe returns true while it must be
// called again.
struct PathVisibilityProbe
{
    int index;
    int step;
};
void Path_InitVisibilityProbe(const ActorPath *path, PathVisibilityProbe *probe);
bool Path_ProbeVisiblePoint(ActorPath *path, PathVisibilityProbe *probe, Actor *actor, float maxDistSq,
                            int ignoreEntityNum, const float *from);
// The ring of the last ten half-second travel directions that facing the
// motion follows.
void Actor_ClearVelocityRing(Actor *actor);
void Actor_UpdateVelocityRing(Actor *actor, const float *move);
// Fills the effective orientation request by its mode.
void Actor_UpdateOrient(Actor *actor);
// Starts blending the body pitch out over the duration, keeping the
// fraction a running blend has reached.
void Actor_BeginBodyBlendOut(Actor *actor, int duration);

// --- Actor lifecycle, think, motion and the dog's states ------------------------------------

bool Actor_Spawn(gentity *ent);
bool Actor_SetupSpawner(gentity *ent);
void Actor_ForceFreeSlot();
void Actor_CheckSpawnersInSolid();
bool Actor_DropToFloor(gentity *ent);
void Actor_InitMoveState(Actor *actor);
void Actor_ReleaseStrings(Actor *actor);
// One field of a record: its position and its kind (script string: 1).
constexpr int32_t RECORD_FIELD_SCRIPT_STRING = 1;
struct RecordFieldKind
{
    int32_t offset;
    int32_t kind;
};
// Releases the script-string fields the table lists and zeroes them.
void Actor_ReleaseStringFields(void *record, const RecordFieldKind *fields, int count);
// Starts the class script stored for the entity's classname (no caller in this game).
void Actor_RunClassScript(gentity *ent);
bool Actor_IsSpawnPointOccupied(const gentity *spawner);
bool Actor_IsSpawnPointVisible(const float *point, const float *eye, int ignore, int ignore2);
void Actor_ClearLookAt(Actor *actor);
void ActorCmd_finishactordamage(uint32_t entref, int client);
// The actor a method is called on, or none after raising "not an actor".
Actor *Actor_MethodActor(uint32_t entref);
// The other actor methods, one handler per row of the method table.
void ActorCmd_startcoverarrival(uint32_t entref, int client);
void ActorCmd_starttraversearrival(uint32_t entref, int client);
void ActorCmd_reacquirestep(uint32_t entref, int client);
void ActorCmd_findreacquirenode(uint32_t entref, int client);
void ActorCmd_getreacquirenode(uint32_t entref, int client);
void ActorCmd_usereacquirenode(uint32_t entref, int client);
void ActorCmd_findreacquiredirectpath(uint32_t entref, int client);
void ActorCmd_trimpathtoattack(uint32_t entref, int client);
void ActorCmd_reacquiremove(uint32_t entref, int client);
void ActorCmd_findreacquireproximatepath(uint32_t entref, int client);
void ActorCmd_flagenemyunattackable(uint32_t entref, int client);
void ActorCmd_clearpitchorient(uint32_t entref, int client);
void ActorCmd_setlookatanimnodes(uint32_t entref, int client);
void ActorCmd_setlookat(uint32_t entref, int client);
void ActorCmd_setlookatyawlimits(uint32_t entref, int client);
void ActorCmd_stoplookat(uint32_t entref, int client);
void ActorCmd_cansee(uint32_t entref, int client);
void ActorCmd_maymovetopoint(uint32_t entref, int client);
void ActorCmd_maymovefrompointtopoint(uint32_t entref, int client);
void ActorCmd_teleport(uint32_t entref, int client);
void ActorCmd_forceteleport(uint32_t entref, int client);
void ActorCmd_withinapproxpathdist(uint32_t entref, int client);
void ActorCmd_ispathdirect(uint32_t entref, int client);
void ActorCmd_allowedstances(uint32_t entref, int client);
void ActorCmd_isstanceallowed(uint32_t entref, int client);
void ActorCmd_traversemode(uint32_t entref, int client);
void ActorCmd_animmode(uint32_t entref, int client);
void ActorCmd_orientmode(uint32_t entref, int client);
void ActorCmd_getmotionangle(uint32_t entref, int client);
void ActorCmd_getanglestolikelyenemypath(uint32_t entref, int client);
void ActorCmd_lerpposition(uint32_t entref, int client);
void ActorCmd_predictoriginandangles(uint32_t entref, int client);
void ActorCmd_predictanim(uint32_t entref, int client);
// Pushes, as an integer, the entity's animation tree advanced by one frame
// with script argument 0 as the flag.
void Actor_PushAnimQuery(const gentity *ent);
void ActorCmd_gethitenttype(uint32_t entref, int client);
void ActorCmd_gethityaw(uint32_t entref, int client);
void ActorCmd_getgroundenttype(uint32_t entref, int client);
void ActorCmd_isdeflected(uint32_t entref, int client);
void ActorCmd_animcustom(uint32_t entref, int client);
void ActorCmd_canattackenemynode(uint32_t entref, int client);
void ActorCmd_getnegotiationstartnode(uint32_t entref, int client);
void ActorCmd_getnegotiationendnode(uint32_t entref, int client);
void ActorCmd_checkprone(uint32_t entref, int client);
void ActorCmd_pushplayer(uint32_t entref, int client);
void ActorCmd_setgoalnode(uint32_t entref, int client);
void ActorCmd_setgoalpos(uint32_t entref, int client);
void ActorCmd_setgoalentity(uint32_t entref, int client);
void ActorCmd_setgoalvolume(uint32_t entref, int client);
void ActorCmd_getgoalvolume(uint32_t entref, int client);
void ActorCmd_cleargoalvolume(uint32_t entref, int client);
void ActorCmd_setfixednodesafevolume(uint32_t entref, int client);
void ActorCmd_getfixednodesafevolume(uint32_t entref, int client);
void ActorCmd_clearfixednodesafevolume(uint32_t entref, int client);
void ActorCmd_isingoal(uint32_t entref, int client);
void ActorCmd_setruntopos(uint32_t entref, int client);
void ActorCmd_nearnode(uint32_t entref, int client);
void ActorCmd_clearenemy(uint32_t entref, int client);
void ActorCmd_setentitytarget(uint32_t entref, int client);
void ActorCmd_clearentitytarget(uint32_t entref, int client);
void ActorCmd_setpotentialthreat(uint32_t entref, int client);
void ActorCmd_clearpotentialthreat(uint32_t entref, int client);
void ActorCmd_setflashbangimmunity(uint32_t entref, int client);
void ActorCmd_setflashbanged(uint32_t entref, int client);
void ActorCmd_getflashbangedstrength(uint32_t entref, int client);
void ActorCmd_isknownenemyinradius(uint32_t entref, int client);
void ActorCmd_isknownenemyinvolume(uint32_t entref, int client);
void ActorCmd_settalktospecies(uint32_t entref, int client);
void ActorCmd_knockback(uint32_t entref, int client);
void ActorCmd_setentityowner(uint32_t entref, int client);
void ActorCmd_clearentityowner(uint32_t entref, int client);
void ActorCmd_setaimanimweights(uint32_t entref, int client);
// self melee([direction]): the actor's melee attack; pushes the entity hit.
void ActorCmd_melee(uint32_t entref, int client);
// self setanimstate(name): the dog animation state the entity plays next.
void ActorCmd_setanimstate(uint32_t entref, int client);
// What finishactordamage does with its read arguments; the damage dealt.
int Actor_FinishDamage(gentity *ent, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                       const float *point, const float *dir, int hitLoc, int timeOffset);
// The game type's killed-actor callback (tests put their own in).
using AI_ActorKilledFn = void (*)(gentity *self, gentity *inflictor, gentity *attacker, int damage, int mod, int weapon,
                                  const float *dir, int hitLoc, int timeOffset);
extern AI_ActorKilledFn ai_actorKilled;

// The think: at most this many state thinks run in one frame (a handler
// returning 1 asks for one more).
constexpr int AI_MAX_THINK_REPEATS = 16;
void Actor_PrepareFrame(Actor *actor);
void Actor_PostThink(Actor *actor);
void Actor_UpdateFollowChain(Actor *actor);
bool Actor_IsAtScriptGoal(Actor *actor);
bool Actor_IsMoving(const Actor *actor);
void Actor_SetBlocked(Actor *actor);
void Actor_ClearBlocked(Actor *actor);

// Motion.
void Actor_SetYaw(Actor *actor, float yaw);
void Actor_ApplyDeltaAngles(Actor *actor, float pitchChange, float yawChange);
void Actor_UpdateMotion(Actor *actor);
// The entity the actor bumped into still blocks it: a sentient until the
// actor's avoid time, another entity unless it may change path links.
bool Actor_IsBlockerStale(const Actor *actor, int entityNum);
void Actor_PathMotion(Actor *actor, const float *rootMove);
void Actor_PathStep(Actor *actor, float speed);
float Actor_PathMomentum(Actor *actor, float *direction, float speed);
void Actor_MoveAndTurn(Actor *actor);
// Plays the dog animation state of the entity's network state on its tree
// (after the frame's move); nothing when the move took the entity away.
void Actor_RunDogAnimState(Actor *actor, gentity *ent);
void Actor_SimulateFrame(Actor *actor);
void Actor_BeginBodyBlendIn(Actor *actor, int duration);
// The frame's root motion of the entity's animation (translation, body
// axes; yaw change in degrees).  Tests may replace it.
using AI_RootMotionFn = void (*)(gentity *ent, int flag, float *translation, float *yawChange);
extern AI_RootMotionFn ai_rootMotion;
void Actor_MoveWithPhysics(Actor *actor);
bool Actor_ClearWayAhead(Actor *actor, const float *newPos);
void Actor_PhysicsAddTouched(ActorPhysicsState *state, int entityNum);
void Actor_MoveAlongPath(Actor *actor, bool preferRun, bool useInterval, bool checkYield);
bool Actor_GetPathMoveVector(Actor *actor, float *out, bool *stop, float *speedSq);

// The dog's states.
bool Actor_ExposedStart(Actor *actor, int state);
void Actor_ExposedFinish(Actor *actor, int nextState);
void Actor_ExposedSuspend(Actor *actor, int pushedState);
void Actor_ExposedTouch(Actor *actor, gentity *other);
int dogexposedthink(Actor *actor);
bool Actor_FindMeleeSpot(Actor *actor, const float *enemyPoint, float *spot);
void Actor_PathToGoalNode(Actor *actor);
void Actor_FlashbangReaction(Actor *actor);
void Actor_ClearClaimFlags(Actor *actor);
// A new goal: the claims kept for the old one and a pending run-to position
// or arrival request no longer hold.
void Actor_GoalChangeReset(Actor *actor);
// What every path search to a point does first: an attached actor drops its
// path and is done; a path already ending at the point, or an actor standing
// at it without a path, is done; another path is dropped.  True when done.
bool Actor_PathAlreadyThere(Actor *actor, const float *point);
// Within dist of each other across, and within 80 units in height.
bool AI_PointsNear(const float *p, const float *q, float dist);
bool Actor_DeathStart(Actor *actor, int state);
int deaththink(Actor *actor);
bool Actor_PainStart(Actor *actor, int state);
void Actor_PainFinish(Actor *actor, int nextState);
int painthink(Actor *actor);
bool Actor_NegotiationStart(Actor *actor, int state);
int negotiationthink(Actor *actor);
// Whether the entity still holds the actor after a script ran.
inline bool Actor_StillOwns(const gentity *ent, const Actor *actor)
{
    return ent->r.inUse && ent->actor == actor && actor->inUse;
}
// Hands a dead actor's body to an AI corpse; false when the entity must be freed.
bool Actor_BecomeCorpse(gentity *ent);

// Bad places.
enum BadPlaceType : uint8_t
{
    BADPLACE_FREE = 0,
    BADPLACE_ARC = 1,  // a full cylinder when the angles are 0 and 360
    BADPLACE_VOLUME = 2,
    BADPLACE_REALLY_BAD_ARC = 3,
    BADPLACE_LIMITED_ARC = 4,
};
struct BadPlaceArc
{
    float origin[3];
    float radius;
    float halfHeight;
    float angle1;  // degrees, counter-clockwise to angle2
    float angle2;
};
struct BadPlaceVolume
{
    gentity *ent;
    float radius;
};
struct BadPlace
{
    int32_t endTime;
    int32_t lastEventTime;
    uint32_t name;  // 0 anonymous
    uint8_t type;
    uint8_t teamFlags;
    uint8_t depth;
    BadPlaceArc arc;
    BadPlaceVolume volume;
};
const BadPlace *BadPlace_Slot(int slot);
// What ai_showBadPlaces shows of a slot: nothing (off, or a free slot), a
// volume's bounds, a full cylinder (angles 0 and 360) or an arc, with the
// radius drawn (the shape's, else its warning event's).
enum BadPlaceDrawKind
{
    BADPLACE_DRAW_NONE,
    BADPLACE_DRAW_BOUNDS,
    BADPLACE_DRAW_CYLINDER,
    BADPLACE_DRAW_ARC,
};
BadPlaceDrawKind BadPlace_DebugDraw(int slot, float *radius);
void BadPlace_Init();
void BadPlace_Shutdown();
// A slot for a new bad place (its type left free for the caller), or -1.
int BadPlace_Alloc(uint32_t name, int duration);
void BadPlace_CreateArc(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc);
void BadPlace_CreateLimitedArc(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc);
void BadPlace_CreateVolume(uint32_t name, int duration, int teamFlags, gentity *ent);
void BadPlace_QueueCreate(uint32_t name, int duration, int teamFlags, const BadPlaceArc &arc);
void BadPlace_RemoveByName(uint32_t name);
void BadPlace_RemoveForEntity(gentity *ent);
void BadPlace_RemoveByIndex(int slot);
void BadPlace_Update();
void BadPlace_Think();
void BadPlace_MarkNodes(int slot, int delta);
bool BadPlace_PointInAny(const float *point);
bool Actor_InBadPlace(Actor *actor);
void Actor_RecheckPathsForBadPlaces();
// Bad-place counts on the path links (clamped to 0..255).
void Path_MarkArcLinks(const BadPlaceArc &arc, int teamFlags, int delta);
void Path_MarkArcLinksNear(const BadPlaceArc &arc, int teamFlags, int delta, int depth);
void Path_MarkVolumeLinks(gentity *ent, int teamFlags, int delta);

// AI corpses.
// Frees the corpses above a lowered ai_corpseCount and takes the new count.
void Corpse_UpdateCount();
void Corpse_Truncate(int count);
void Corpse_FreeAll();
// A slot for a new corpse: a free one when allowed, else the occupied one the
// player is least likely to notice, its corpse freed; -1 when none.
int Corpse_ChooseSlot(bool allowFree);
// Replaces the dead actor's entity by a corpse entity and frees the actor; 0.
int Corpse_Create(gentity *ent);
int Corpse_SlotForEntity(const gentity *ent);
XAnimTree *Corpse_TreeForEntity(const gentity *ent);
XAnimTree *Corpse_TreeForSlot(int slot);
void Corpse_ScheduleThink(gentity *ent);

// --- Goal, enemy, threat and owner methods ----------------------------------------------

// The first sentient of another team the actor has known of within the last
// 10 s that is alive (and not an actor left out of fixed-node safety checks
// or dying) whose last known position lies in the volume (and within the
// fixed-node safe radius of its origin) or, without a volume, within the
// radius of the point (80 units vertically); null for radius 0 without a
// volume.
gentity *Actor_FindKnownSentientNear(Actor *actor, gentity *volume, const float *point, float radius);
// Clears the flag (or keeps it clear for an immune actor); set, the strength
// only ever rises.
void Actor_SetFlashbanged(Actor *actor, int flag, float strength);

// --- Look-at requests of the movement methods -----------------------------------------------

// Looks at the point; a speed above 20 becomes the look's acceleration
// scale, which never stays below 20.
void Actor_SetLookAt(Actor *actor, const float *point, float speed);
// Drops the look-at point; a speed above 20 becomes the acceleration scale.
void Actor_StopLookAt(Actor *actor, float speed);

// --- Reacquire moves, the flee state and ground conforming ---------------------------------

// The exposed sub-states (one per state level, eSubState).
constexpr int AISS_EXPOSED_COMBAT = 100;
constexpr int AISS_EXPOSED_NONCOMBAT = 101;
constexpr int AISS_EXPOSED_REACQUIRE = 102;
constexpr int AISS_EXPOSED_FLASHBANGED = 103;
// Path searches toward a node (a node without links stands for its nearest
// linked one), toward a sentient's nearest node, and to a node near a goal
// position that sees the goal's node and lies in the actor's goal.
bool Actor_FindPathToNode(Actor *actor, pathnode *node);
bool Actor_FindPathToSentient(Actor *actor, Sentient *sentient, bool allowNegotiation);
void Actor_DropPathIfGoalOff(Actor *actor);
bool Actor_FindPathNearGoal(Actor *actor, const float *goalPos, pathnode *goalNode, float distSq,
                            bool allowNegotiation);
// Starts the trim of the actor's path at the first point that sees the
// enemy; each trim call runs one sight test and is true while it must be
// called again.
void Actor_MarkPathTrim(Actor *actor);
bool Actor_TrimPathToAttack(Actor *actor);
// The reacquire operations (for an exposed actor with an enemy only).
bool Actor_ReacquireMove(Actor *actor);
pathnode *Actor_GetReacquireNode(Actor *actor);
void Actor_FindReacquireNode(Actor *actor);
bool Actor_UseReacquireNode(Actor *actor, pathnode *node);
void Actor_FindReacquireDirectPath(Actor *actor, bool flag);
void Actor_FindReacquireProximatePath(Actor *actor, bool flag);
bool Actor_ReacquireStep(Actor *actor, float distance);
void Actor_SetExposedCombat(Actor *actor);

// The flee state: the actor claims the nearest usable node outside every bad
// place and runs there.
int Actor_FindFleeNode(Actor *actor);
bool Flee_Start(Actor *actor, int state);
int fleethink(Actor *actor);

// Ground conforming: the pitch (and roll) of the ground under a body at the
// origin and yaw, and the height offset that lowers it onto the ground.
void Actor_ProbeGround(int entityNum, int clipMask, const float *origin, float yaw, float *pitch, float *roll,
                       float *heightOffset);
// Apply the probe to the actor's body blend, moving at most 12 degrees and
// 0.6 units a call when smoothed: the pitch while the blend orients by
// pitch; pitch and roll while it orients the corpse.
void Actor_ConformToGround(gentity *ent, bool smooth);
void Actor_ConformToGroundWithRoll(gentity *ent, bool smooth);

// --- The non-combat exposed think -----------------------------------------------------------

// Derives the goal (notifying "goal_changed" when it moved), claims the goal
// node ("node_taken" when another holds it, "node_not_safe" when a known
// enemy stands at a fixed node), searches the path to the goal node or the
// goal and notifies "start_move" when a path starts.
void Actor_MoveToGoal(Actor *actor);
// The exposed think of an AI type that fights only while it knows of its
// enemy (sub-states combat, non-combat, reacquire and flashbanged).
int noncombatthink(Actor *actor);
