// The level's run: the game's start and end, the game frame, the level
// scripts and game-type callbacks, the console commands and IP filters, the
// match end with ranks and votes, and spawn point scoring.
// Private to the game folder and its tests (see the README).
#pragma once

#include "game/g_world.h"

// --- Game start and shutdown ------------------------------------------------------------

constexpr const char GAME_NAME[] = "Ironmarch: Ashfall";
// Declares g_connectpaths; true when this is a path-building run.
bool G_IsPathBuildingRun();

// --- Game frame ------------------------------------------------------------------------

void G_RunEntityFrame(gentity *ent);
void G_RunEntityThink(gentity *ent);
void G_RunEntityNotetracks(gentity *ent);
void G_AddTimedDamageZone(const float *origin, float radius, int damage, float interval, float duration,
                          int meansOfDeath, int weapon, int attacker);
// Queues a "trigger" notification of ent with other for the next frame.
void G_QueueTouchNotify(gentity *ent, gentity *other);

// --- Game start and frame helpers ------------------------------------------------------

// One step of the game's start, end or frame: its name (what the step
// observer hears), when it is taken (null: always) and its work, both given
// the sequence's context.
template <typename Context>
struct GameStep
{
    const char *name;
    bool (*when)(const Context &context);
    void (*run)(Context &context);
};
// Tells the step observer, if any, the name of the step about to be taken.
void G_ReportStep(const char *name);
// Takes the steps of a sequence in their order.
template <typename Context, int N>
void G_RunSteps(const GameStep<Context> (&steps)[N], Context &context)
{
    for (const GameStep<Context> &step : steps)
    {
        if (step.when && !step.when(context))
            continue;
        G_ReportStep(step.name);
        step.run(context);
    }
}

struct BgAnimData;
// The game's shared player-animation record (bgs points at it while the
// game runs its frame and its start).
extern BgAnimData level_bgs;
XAnimTree *G_ClientAnimTree(int clientNum);
int G_LevelTime();
int G_DeathsOfClient(int clientNum);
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
// Whether an influencer may follow the entity: a player, a missile, a script
// mover, a vehicle or an actor.
bool SpawnSystem_CanFollow(const gentity *ent);
void SpawnSystem_EntityFreed(gentity *ent);
// Both entities have clients and share a team other than 0.
bool G_ClientsShareTeam(const gentity *a, const gentity *b);
// Raises a script error naming the function when the influencer type needs
// an entity of a kind (a player, a dog, a vehicle) and ent is none or not one.
void G_CheckInfluencerType(int type, const gentity *ent, const char *functionName);

// --- Match control, teams, votes and entity queries ----------------------------------

// True when a script turned the team's radar on (team 0 none, 1 axis, 2 allies).
bool G_TeamHasRadar(int team);
