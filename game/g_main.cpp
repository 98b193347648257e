// The game module's start and end for every map start and restart, the
// values the server reads of it, and the game log.
#include "game/g_entity_local.h"
#include "game/g_level_local.h"
#include "game/g_client_local.h"
#include "game/g_combat_local.h"
#include "game/g_hud_local.h"

#include "ai/ai.h"
#include "animation/animation.h"
#include "collision/collision.h"
#include "filesystem/filesystem.h"
#include "physobjects/physobjects.h"
#include "playersim/bg_anim.h"
#include "playersim/bg_weapons.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_build.h"
#include "universal/com_gamedata.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/com_utils.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/info_string.h"
#include "universal/math_random.h"
#include "vehicles/vehicles.h"

#include <cfloat>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The player animation record of the running level. The start's PointPlayerAnimData step aims bgs
// at it, and FinishStart and ShutdownGame set bgs back to null. A fresh start clears the record,
// while a restart keeps its contents, trees included.
BgAnimData level_bgs;

namespace
{
constexpr int AI_CORPSE_SLOTS = 8;
// Halvings of the light through even fog after which less than 1/256 is left.
constexpr double FOG_OPAQUE_HALVINGS = 8.0;
constexpr char LOG_RULE[] = "------------------------------------------------------------\n";

// One corpse's claim on a tree built from the dog animations. ForgetLevelAnimTrees zeroes the
// slots, so entityNum then reads 0, not -1, until AllocLevelAnimTrees fills them again on the next
// fresh start.
struct AiCorpseSlot
{
    XAnimTree *tree;
    int32_t entityNum;  // -1 free
};

// Animation trees of the level: one per client slot and one per corpse
// slot; a map restart keeps them with the player animations.
XAnimTree *g_clientAnimTrees[MAX_GAME_CLIENTS];
AiCorpseSlot g_aiCorpseSlots[AI_CORPSE_SLOTS];

// What each client slot's collision queries gathered of the static world.
PlayerCollisionList g_clientCollisionLists[MAX_GAME_CLIENTS];

// Reduces the created object to 1 or 0, so the caller learns whether creation worked but has to
// fetch the object itself through its entity number.
int GameGetDObjCreate(DObjModelEntry *models, int count, XAnimTree *tree, int entityNum)
{
    return DObj_CreateForServerEntity(models, count, tree, entityNum) != nullptr;
}

// Fits the creation call to the context's callback signature. The last two arguments are accepted
// but not used, and the success value is dropped, so a caller that needs the object asks
// AnimGetDObj.
void AnimCreateDObj(DObjModelEntry *models, int count, XAnimTree *tree, int entityNum, int, ClientAnimInfo *)
{
    GameGetDObjCreate(models, count, tree, entityNum);
}

DObj *AnimGetDObj(int entityNum, int) { return DObj_FindForServerEntity(entityNum); }

void AnimFreeDObj(int entityNum, int) { DObj_FreeForServerEntity(entityNum); }

// The shared animation context: models through the server, model instances
// bound to server entities, trees from the low hunk.
void InstallAnimationContext()
{
    // Only these fields are written, so a restart, which runs this step without
    // ResetPlayerAnimData, keeps the animation set and the clients' trees in the record.
    level_bgs.getXModel = SV_RegisterXModel;
    level_bgs.createDObj = AnimCreateDObj;
    level_bgs.getDObj = AnimGetDObj;
    level_bgs.freeDObj = AnimFreeDObj;
    level_bgs.treeAllocator = Hunk_AllocLowBlock;
    level_bgs.animUser = 1;
    // This copies the current value of scr_const.done, so a later change to scr_const does not
    // reach the record until this function runs again.
    level_bgs.notifyName = scr_const.done;
}

int NoSoundAlias(const char *name) { return Com_NoAssetHandle(name); }

// Leaves level.logFile at 0, as ResetLevel set it, when no name is given or the open fails.
// G_WriteGameLog then does nothing, so callers need not ask whether logging is on.
void OpenGameLog()
{
    const char *name = Dvar_GetString(g_log);
    if (!name[0])
    {
        Com_PrintToChannel(CON_CHANNEL_SERVER, "Not logging to disk.\n");
        return;
    }
    FileHandle handle = 0;
    FSH_FOpenFile(name, &handle, Dvar_GetBool(g_logSync) ? 3 : 2);
    // The handle has to be stored before the header is written, because G_WriteGameLog takes its
    // file from level.logFile and not from an argument.
    level.logFile = handle;
    if (!handle)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SERVER, "WARNING: Couldn't open logfile: %s\n", name);
        return;
    }
    char serverinfo[1024];
    SV_GetServerinfo(serverinfo, sizeof(serverinfo));
    G_WriteGameLog("%s", LOG_RULE);
    // The server info goes in as an argument and not as part of the format, so a percent sign
    // inside it is written as plain text.
    G_WriteGameLog("InitGame: %s\\g_logTimeStampInSeconds\\%d\n", serverinfo,
                   Dvar_GetBool(g_logTimeStampInSeconds) ? 1 : 0);
}

void SetWinnerConfigString()
{
    // The string is read, changed and written back, so that other keys already in it survive; only
    // "winner" is put back to "0".
    char info[MAX_INFO_STRING];
    SV_GetConfigstring(CS_WINNER_INFO, info, sizeof(info));
    Info_SetValueForKey(info, "winner", "0");
    SV_SetConfigstring(CS_WINNER_INFO, info);
}

void AllocLevelAnimTrees()
{
    // Each client slot's animation information keeps its slot's tree across
    // connects: the player's skeleton is built on it.
    for (int n = 0; n < MAX_GAME_CLIENTS; n++)
    {
        // ResetPlayerAnimData has zeroed animSet earlier in a fresh start, so this step must stay
        // after BG_InitPlayerAnimations. Without a set the slot gets a null tree, and readers of
        // G_ClientAnimTree have to expect that.
        g_clientAnimTrees[n] = level_bgs.animSet ? XAnim_AllocTree(level_bgs.animSet, Hunk_AllocLowBlock) : nullptr;
        level_bgs.clientAnimInfo[n].tree = g_clientAnimTrees[n];
    }
    for (CorpseSlot &slot : g_playerCorpseSlots)
    {
        slot.animTree = level_bgs.animSet ? XAnim_AllocTree(level_bgs.animSet, Hunk_AllocLowBlock) : nullptr;
        slot.entityNum = -1;
    }
    // The dog set is asked for once here, after the Dog_CreateAnims step has run. If there is
    // none, the corpse slots are still marked free but hold null trees.
    XAnimSet *dogAnims = Dog_GetAnimTree();
    for (AiCorpseSlot &slot : g_aiCorpseSlots)
    {
        slot.tree = dogAnims ? XAnim_AllocTree(dogAnims, Hunk_AllocLowBlock) : nullptr;
        slot.entityNum = -1;
    }
}

// Drops the pointers only and frees nothing: the trees lie in the low hunk, which Hunk_ResetLowTo
// empties a few steps later. Forgetting them first means no slot or client record still points
// into that memory afterwards.
void ForgetLevelAnimTrees()
{
    std::memset(g_clientAnimTrees, 0, sizeof(g_clientAnimTrees));
    for (ClientAnimInfo &info : level_bgs.clientAnimInfo)
        info.tree = nullptr;
    std::memset(g_playerCorpseSlots, 0, sizeof(g_playerCorpseSlots));
    std::memset(g_aiCorpseSlots, 0, sizeof(g_aiCorpseSlots));
}
}  // namespace

// Gives null for a slot number out of range as well as for a slot without a tree, so one null test
// covers both cases.
XAnimTree *G_AiCorpseTree(int slot)
{
    return slot >= 0 && slot < AI_CORPSE_SLOTS ? g_aiCorpseSlots[slot].tree : nullptr;
}

XAnimTree *G_ClientAnimTree(int clientNum)
{
    return clientNum >= 0 && clientNum < MAX_GAME_CLIENTS ? g_clientAnimTrees[clientNum] : nullptr;
}

namespace
{
GameStepObserver g_stepObserver;
}

// One observer is held at a time: a new one replaces the last, and a null one turns reporting off.
void G_SetStepObserver(GameStepObserver observer) { g_stepObserver = observer; }

// Calls the observer directly, so the step being reported waits until the observer returns.
void G_ReportStep(const char *name)
{
    if (g_stepObserver)
        g_stepObserver(name);
}

// --- Fog ---------------------------------------------------------------------------------

void G_SetFog(const char *text)
{
    SV_SetConfigstring(CS_FOGVARS, text);
    // Both distances start at "hides nothing", so that the early returns below leave a consistent
    // pair. The start step's G_SetFog("0") ends this way: sscanf converts one number and not
    // eight.
    level.fogOpaqueDist = FLT_MAX;
    level.fogOpaqueDistSq = FLT_MAX;
    // The fog text holds eight numbers: start, density, height density, base
    // height, red, green, blue and the transition in ms.  Only a fog that is
    // equally thick at every height hides what lies far enough beyond its
    // start: the light through it halves every 1 / density units, so after
    // FOG_OPAQUE_HALVINGS halvings less than one part in 256 is left.  Fog
    // that thins with height may leave a line of sight above it clear, so
    // it hides nothing.
    float start = 0.0f, density = 0.0f, heightDensity = 0.0f, baseHeight = 0.0f;
    float red = 0.0f, green = 0.0f, blue = 0.0f, time = 0.0f;
    if (std::sscanf(text, "%f %f %f %f %f %f %f %f", &start, &density, &heightDensity, &baseHeight, &red, &green, &blue,
                    &time) != 8)
        return;
    // The tests on density and start are written as negated comparisons so that a value that is
    // not a number is refused too. A density of zero would also divide by zero below.
    if (!(density > 0.0f) || heightDensity != 0.0f || !(start >= 0.0f))
        return;
    // With start 100 and density 0.01 the light halves every 100 units, so the fog counts as
    // opaque from 100 + 8 / 0.01 = 900 units, and the stored square is 810000.
    const double opaque = static_cast<double>(start) + FOG_OPAQUE_HALVINGS / static_cast<double>(density);
    // The square is formed in double and checked before it is narrowed. A density of 1e-20 gives
    // about 8e20 units, whose square of 6.4e41 is beyond a float, so both distances stay at
    // FLT_MAX.
    if (!(opaque * opaque < FLT_MAX))
        return;
    level.fogOpaqueDist = static_cast<float>(opaque);
    level.fogOpaqueDistSq = static_cast<float>(opaque * opaque);
}

// --- Game log ----------------------------------------------------------------------------

int G_WriteGameLog(const char *fmt, ...)
{
    // A closed log is a normal state and returns 0 before any formatting is done. Otherwise the
    // result is that of FS_WriteBuffer.
    if (!level.logFile)
        return 0;
    // The message is formatted first and then given its time stamp, each in a buffer of 1024
    // bytes. Text that does not fit is cut at the end, which can take the line break with it.
    char message[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof(message), fmt, args);
    va_end(args);
    char line[1024];
    int length;
    if (Dvar_GetBool(g_logTimeStampInSeconds))
        length = std::snprintf(line, sizeof(line), "%d %s", static_cast<int>(std::time(nullptr)), message);
    else
    {
        // Level time in minutes and seconds, with the seconds printed as two separate digits so
        // that they keep a leading zero. At 754321 ms, minutes is 12 and seconds is 754 - 720 =
        // 34, giving " 12:34"; five seconds print as "05".
        const int minutes = level.time / 60000;
        const int seconds = level.time / 1000 - 60 * minutes;
        length = std::snprintf(line, sizeof(line), "%3i:%i%i %s", minutes, seconds / 10, seconds % 10, message);
    }
    if (length < 0)
        return 0;
    // snprintf returns the length the whole text would have had, not what it stored. A result of
    // 1030 is brought down to 1023, so the write stays inside the buffer and leaves out the
    // closing zero.
    if (length >= static_cast<int>(sizeof(line)))
        length = sizeof(line) - 1;
    return FS_WriteBuffer(line, length, level.logFile);
}

// --- Start and end -----------------------------------------------------------------------

namespace
{
// The arguments of G_InitGame, handed from step to step. pathBuildingRun is not an argument: it
// stays false until the G_IsPathBuildingRun step fills it in.
struct GameStart
{
    int levelTime;
    int randomSeed;
    int restart;
    int keepPersistent;
    bool pathBuildingRun;
};

bool FreshStart(const GameStart &start) { return !start.restart; }
// Narrower than FreshStart: it also needs the level to run without fast files. It guards extra
// passes of Path_CheckNodesAgainstWorld after the entities have been spawned.
bool FreshStartWithoutZones(const GameStart &start) { return !start.restart && !Com_UsingFastFiles(); }

void PrintBanner(GameStart &)
{
    Com_PrintToChannel(CON_CHANNEL_SERVER, "------- Game Initialization -------\n");
    Com_PrintToChannel(CON_CHANNEL_SERVER, "gamename: %s\n", GAME_NAME);
    Com_PrintToChannel(CON_CHANNEL_SERVER, "gamedate: %s\n", __DATE__);
}

// Wipes the whole level record, the log handle and the keep-persistent flag included. Steps that
// store something in level therefore have to come later, and ShutdownGame must already have closed
// the old log, or its handle would be lost.
void ResetLevel(GameStart &start)
{
    std::memset(&level, 0, sizeof(level));
    G_ClearDamageVolumes();
    level.initializing = 1;
    level.time = start.levelTime;
    level.startTime = start.levelTime;
    // Zero would name a real entity, the first client's, so "no entity is thinking" needs -1 after
    // the clearing.
    level.currentEntityThink = -1;
    level.scriptPrintChannel = CON_CHANNEL_SCRIPT;
}

// The record holds the animation context too: it comes back at once.
void ResetPlayerAnimData(GameStart &)
{
    std::memset(&level_bgs, 0, sizeof(level_bgs));
    InstallAnimationContext();
    // InstallAnimationContext does not set this callback. It is written here after the clearing,
    // and a restart simply keeps it.
    level_bgs.soundAliasFromName = NoSoundAlias;
}

void ResetEntitiesAndClients(GameStart &)
{
    std::memset(g_entities, 0, sizeof(g_entities));
    level.gentities = g_entities;
    // Set after the clearing, which would otherwise remove it again.
    g_entities[ENTITYNUM_NONE].flags |= FL_PATHS_DISCONNECTED;

    level.maxclients = Dvar_GetInt(g_maxclients);
    // A count out of range is not brought to the nearest limit: -1 becomes MAX_GAME_CLIENTS just
    // as a too large number does. Zero is accepted as it stands.
    if (level.maxclients < 0 || level.maxclients > MAX_GAME_CLIENTS)
        level.maxclients = MAX_GAME_CLIENTS;
    std::memset(g_clients, 0, sizeof(g_clients));
    level.clients = g_clients;
    std::memset(g_damageZones, 0, sizeof(g_damageZones));
}

// Ties entity number i to client record i for the slots in use; client entities above maxclients
// keep a null client pointer. It depends on ResetEntitiesAndClients having cleared both arrays and
// settled maxclients.
void LinkClientsAndEntityList(GameStart &)
{
    for (int i = 0; i < level.maxclients; i++)
        g_entities[i].client = &g_clients[i];

    // Counting starts at the first general entity, so the numbers below it stay reserved even
    // while no client uses them.
    level.num_entities = ENTITYNUM_FIRST_GENERAL;
    level.firstFreeEntity = nullptr;
    level.lastFreeEntity = nullptr;
    // The record sizes go along with the arrays, because the server gets them as strides and not
    // through the types.
    SV_SetGameEntityArrays(g_entities, level.num_entities, sizeof(gentity), g_clients, sizeof(GameClient));
}

void ClearObjectives(GameStart &)
{
    std::memset(level.objectives, 0, sizeof(level.objectives));
    // An entity number of 0 would tie an unused objective to the first client, so the cleared
    // records get ENTITYNUM_NONE.
    for (ObjectiveState &objective : level.objectives)
        objective.entNum = ENTITYNUM_NONE;
}

void FinishStart(GameStart &)
{
    // A restart skips AllocLevelAnimTrees, where the slots are otherwise marked free, so the
    // bodies of the last round are let go here while their trees stay.
    for (CorpseSlot &slot : g_playerCorpseSlots)
        slot.entityNum = -1;
    // bgs is valid for the length of the start only; code that runs later has to point it at a
    // record again before using it.
    bgs = nullptr;
    level.numDamageZones = 0;
    level.initializing = 0;
}

// Means something only after the G_IsPathBuildingRun step. A step placed before that one would see
// false in the field and run in a path building run as well.
bool ScriptsRun(const GameStart &start) { return !start.pathBuildingRun; }

// The map start's steps in their order; a restart skips those of a fresh start.
const GameStep<GameStart> kStartSteps[] = {
    {"PrintBanner", nullptr, PrintBanner},
    {"CM_ResetRopeSlots", nullptr, [](GameStart &) { CM_ResetRopeSlots(); }},
    {"Com_InitLittleEndianSwaps", nullptr, [](GameStart &) { Com_InitLittleEndianSwaps(); }},
    {"EntHandle_InitRegistry", nullptr, [](GameStart &) { EntHandle_InitRegistry(); }},
    {"ResetLevel", nullptr, ResetLevel},
    {"Math_SetRandomSeed", nullptr,
     [](GameStart &start) {
         // Both generators, the C library's and the game's, get the same seed, so a start with the
         // same seed begins with the same random sequences.
         std::srand(static_cast<unsigned>(start.randomSeed));
         Math_SetRandomSeed(static_cast<uint32_t>(start.randomSeed));
     }},
    // The model cache starts empty with each map, before the default weapon
    // registers its models in it.
    {"G_ClearCachedModels", FreshStart, [](GameStart &) { G_ClearCachedModels(); }},
    {"G_RegisterConstStrings", nullptr, [](GameStart &) { G_RegisterConstStrings(); }},
    {"G_SetupWeaponDef", nullptr, [](GameStart &) { G_SetupWeaponDef(); }},
    {"G_RegisterGameDvars", [](const GameStart &start) { return !(start.restart && start.keepPersistent); },
     [](GameStart &) { G_RegisterGameDvars(); }},
    {"Dvar_ResetCheatDvars", [](const GameStart &start) { return !Dvar_GetBool(sv_cheats) && !start.restart; },
     [](GameStart &) { Dvar_ResetCheatDvars(); }},
    {"G_LoadIpFilters", nullptr, [](GameStart &) { G_LoadIpFilters(); }},
    {"InstallAnimationContext", nullptr, [](GameStart &) { InstallAnimationContext(); }},
    {"OpenGameLog", nullptr, [](GameStart &) { OpenGameLog(); }},
    {"Mantle_BuildAnimTree", nullptr,
     [](GameStart &) {
         Mantle_BuildAnimTree(Hunk_AllocLowBlock);
         // Read once for each start, after ResetLevel, which would have cleared it.
         level.aiCorpseLimit = Dvar_GetInt(ai_corpseCount);
     }},
    {"Dog_CreateAnims", nullptr, [](GameStart &) { Dog_CreateAnims(Hunk_AllocLowBlock); }},
    {"SpawnSystem_Init", nullptr, [](GameStart &) { SpawnSystem_Init(); }},
    {"VehAnim_ClearTables", nullptr, [](GameStart &) { VehAnim_ClearTables(); }},
    {"VEH_RegisterDefinitionSounds", [](const GameStart &start) { return start.restart != 0; },
     [](GameStart &) { VEH_RegisterDefinitionSounds(); }},
    {"VEH_ResetDefinitions", FreshStart, [](GameStart &) { VEH_ResetDefinitions(); }},
    {"PointPlayerAnimData", nullptr, [](GameStart &) { bgs = &level_bgs; }},
    {"ResetPlayerAnimData", FreshStart, ResetPlayerAnimData},
    {"G_LoadLevelScripts", FreshStart, [](GameStart &) { G_LoadLevelScripts(0); }},
    {"BG_InitPlayerAnimations", FreshStart, [](GameStart &) { BG_InitPlayerAnimations(Dvar_GetString(sv_mapname)); }},
    {"AllocLevelAnimTrees", FreshStart, [](GameStart &) { AllocLevelAnimTrees(); }},
    {"SetWinnerConfigString", nullptr, [](GameStart &) { SetWinnerConfigString(); }},
    {"ResetEntitiesAndClients", nullptr, ResetEntitiesAndClients},
    {"Path_PrepareLevelData", nullptr,
     [](GameStart &start) {
         // ResetLevel has set the two array pointers to null, so they are fetched again here on a
         // restart too, before the steps that reset sentients and actors.
         Path_PrepareLevelData(start.restart);
         level.sentients = AI_SentientArray();
         level.actors = AI_ActorArray();
     }},
    {"Sentient_ResetAll", nullptr, [](GameStart &) { Sentient_ResetAll(); }},
    {"Actor_ResetAll", nullptr, [](GameStart &) { Actor_ResetAll(); }},
    {"ThreatBias_Init", nullptr, [](GameStart &) { ThreatBias_Init(); }},
    {"AI_ClearListeners", nullptr, [](GameStart &) { AI_ClearListeners(); }},
    {"SV_SetGameEntityArrays", nullptr, LinkClientsAndEntityList},
    {"G_LoadLocationDamageTable", nullptr, [](GameStart &) { G_LoadLocationDamageTable(); }},
    {"BG_LoadBulletPenetrationTable", nullptr, [](GameStart &) { BG_LoadBulletPenetrationTable(); }},
    {"VEH_InitVehicleRecords", nullptr, [](GameStart &) { VEH_InitVehicleRecords(); }},
    {"G_ClearTurrets", nullptr, [](GameStart &) { G_ClearTurrets(); }},
    {"DynEnt_InitEntities", nullptr, [](GameStart &) { DynEnt_InitEntities(); }},
    {"Path_ResetNodeStates", nullptr, [](GameStart &) { Path_ResetNodeStates(); }},
    {"Path_CheckNodesAgainstWorld", FreshStart, [](GameStart &) { Path_CheckNodesAgainstWorld(); }},
    {"SpawnEntities", nullptr, [](GameStart &) { SpawnEntities(); }},
    {"G_SetFog", nullptr, [](GameStart &) { G_SetFog("0"); }},
    {"Path_CheckNodesAgainstWorld", FreshStartWithoutZones, [](GameStart &) { Path_CheckNodesAgainstWorld(); }},
    {"VEH_InitLevelVehicles", nullptr, [](GameStart &) { VEH_InitLevelVehicles(); }},
    {"ClearObjectives", nullptr, ClearObjectives},
    {"Missile_ClearAttractors", nullptr, [](GameStart &) { Missile_ClearAttractors(); }},
    {"Path_ResetNodeStates", nullptr, [](GameStart &) { Path_ResetNodeStates(); }},
    {"Path_CheckNodesAgainstWorld", FreshStart, [](GameStart &) { Path_CheckNodesAgainstWorld(); }},
    {"Path_CheckNodesAgainstWorld", FreshStartWithoutZones, [](GameStart &) { Path_CheckNodesAgainstWorld(); }},
    {"AI_InitSpawners", nullptr, [](GameStart &) { AI_InitSpawners(); }},
    {"Scr_FreePendingEntities", nullptr,
     [](GameStart &) {
         Scr_FreePendingEntities(0);
         Com_PrintToChannel(CON_CHANNEL_SERVER, "-----------------------------------\n");
     }},
    {"Scr_CreateLevelObjects", nullptr, [](GameStart &) { Scr_CreateLevelObjects(0); }},
    {"Scr_SetLevelLoading", nullptr, [](GameStart &) { Scr_SetLevelLoading(1, 0); }},
    {"Scr_CreateGameVariable", nullptr, [](GameStart &) { Scr_CreateGameVariable(0); }},
    {"G_IsPathBuildingRun", nullptr, [](GameStart &start) { start.pathBuildingRun = G_IsPathBuildingRun(); }},
    {"G_SpawnScriptStructs", ScriptsRun, [](GameStart &) { G_SpawnScriptStructs(); }},
    {"Path_InitNetwork", ScriptsRun, [](GameStart &) { Path_InitNetwork(); }},
    {"Actor_StartFirstThinks", ScriptsRun, [](GameStart &) { Actor_StartFirstThinks(); }},
    {"Path_LinkNodeEntities", ScriptsRun, [](GameStart &) { Path_LinkNodeEntities(); }},
    {"G_RunGameTypeMain", ScriptsRun, [](GameStart &) { G_RunGameTypeMain(); }},
    {"G_RunLevelMain", ScriptsRun, [](GameStart &) { G_RunLevelMain(); }},
    {"G_RunStartGameTypeCallback", ScriptsRun, [](GameStart &) { G_RunStartGameTypeCallback(); }},
    {"FinishStart", nullptr, FinishStart},
    {"G_RebuildWeaponNamesConfigString", nullptr, [](GameStart &) { G_RebuildWeaponNamesConfigString(); }},
    {"G_RebuildRegisteredWeaponsConfigString", nullptr, [](GameStart &) { G_RebuildRegisteredWeaponsConfigString(); }},
};

// A value other than zero also gives up what a restart would keep: scripts, animation trees,
// cached models, weapon definitions and the low hunk.
struct GameEnd
{
    int freeScripts;
};

bool FreeingScripts(const GameEnd &end) { return end.freeScripts != 0; }

// The closing lines must be written before the handle is closed. Setting it to 0 afterwards turns
// later G_WriteGameLog calls in the shutdown into no-ops.
void CloseGameLog(GameEnd &)
{
    G_WriteGameLog("ShutdownGame:\n");
    G_WriteGameLog("%s", LOG_RULE);
    FS_CloseHandle(level.logFile);
    level.logFile = 0;
}

void FreeEntities(GameEnd &)
{
    for (int i = 0; i < level.num_entities; i++)
    {
        if (g_entities[i].r.inUse)
            G_FreeEntity(&g_entities[i]);
    }
    // The world's number may lie beyond num_entities, so it is handled apart from the loop and
    // after the other entities. The inUse test keeps it from being freed twice if the loop did
    // reach it.
    if (g_entities[ENTITYNUM_WORLD].r.inUse)
        G_FreeEntity(&g_entities[ENTITYNUM_WORLD]);
}

// Runs after FreeEntities, which still needs num_entities for its loop. The weapon handles are
// emptied through EntHandle_Set and not by clearing memory, so the handle code sees them being
// released.
void EmptyEntityList(GameEnd &)
{
    for (EntityHandle &handle : level.droppedWeapons)
        EntHandle_Set(&handle, nullptr);
    level.num_entities = 0;
    level.firstFreeEntity = nullptr;
    level.lastFreeEntity = nullptr;
}

// The end's steps in their order; the end of a map also frees the scripts
// and the level's memory.
const GameStep<GameEnd> kEndSteps[] = {
    {"ClearCollisionLists", nullptr,
     [](GameEnd &) {
         for (PlayerCollisionList &list : g_clientCollisionLists)
             list.clear();
     }},
    {"CM_ClearRopeSlots", nullptr, [](GameEnd &) { CM_ClearRopeSlots(); }},
    {"PrintShutdown", nullptr,
     [](GameEnd &end) { Com_PrintToChannel(CON_CHANNEL_SERVER, "==== ShutdownGame (%d) ====\n", end.freeScripts); }},
    {"CloseGameLog", [](const GameEnd &) { return level.logFile != 0; }, CloseGameLog},
    {"ReleasePlayerAnimData", nullptr, [](GameEnd &) { bgs = nullptr; }},
    {"FreeEntities", nullptr, FreeEntities},
    {"Actor_FreeAllRecords", nullptr, [](GameEnd &) { Actor_FreeAllRecords(); }},
    {"EmptyEntityList", nullptr, EmptyEntityList},
    {"HudSlot_FreeAll", nullptr, [](GameEnd &) { HudSlot_FreeAll(); }},
    {"Path_FreeNodeScriptObjects", nullptr, [](GameEnd &) { Path_FreeNodeScriptObjects(); }},
    // The tag cache holds a reference to its tag name; the next level starts
    // with a cleared cache, so the reference goes now.
    {"G_ReleaseLevelString", [](const GameEnd &) { return Scr_IsInstanceActive(0) != 0; },
     [](GameEnd &) { G_ReleaseLevelString(); }},
    {"SV_ResetClientScriptObjects",
     [](const GameEnd &) { return Scr_IsInstanceActive(0) && !level.keepPersistentData; },
     [](GameEnd &) { SV_ResetClientScriptObjects(); }},
    {"Scr_StopInstance", nullptr, [](GameEnd &) { Scr_StopInstance(0, !level.keepPersistentData); }},
    {"Mantle_ClearAnimTree", FreeingScripts, [](GameEnd &) { Mantle_ClearAnimTree(); }},
    {"Dog_ClearAnimTree", FreeingScripts, [](GameEnd &) { Dog_ClearAnimTree(); }},
    {"G_FreeClassObjects", FreeingScripts, [](GameEnd &) { G_FreeClassObjects(0); }},
    {"Scr_UnloadAllScripts", FreeingScripts, [](GameEnd &) { Scr_UnloadAllScripts(0); }},
    {"ForgetLevelAnimTrees", FreeingScripts, [](GameEnd &) { ForgetLevelAnimTrees(); }},
    {"G_ClearCachedModels", FreeingScripts, [](GameEnd &) { G_ClearCachedModels(); }},
    // Weapon definitions loaded for the game live in the low hunk that goes
    // next: they are released with it.
    {"Com_ReleaseWeaponDefs", FreeingScripts, [](GameEnd &) { Com_ReleaseWeaponDefs(WEAPON_DEFS_OWNER_GAME); }},
    {"Hunk_ResetLowTo", FreeingScripts, [](GameEnd &) { Hunk_ResetLowTo(0); }},
};
}  // namespace

// keepPersistent counts only together with restart: the game dvars are registered again unless
// both are set. A restart relies on the trees, scripts and animation data of the previous start,
// so it may follow ShutdownGame(0) but not a shutdown that freed them.
void G_InitGame(int levelTime, int randomSeed, int restart, int keepPersistent)
{
    GameStart start{levelTime, randomSeed, restart, keepPersistent, false};
    G_RunSteps(kStartSteps, start);
}

// Entities are freed while the script instance is still running, then the instance is stopped, and
// the low hunk is emptied last because earlier steps let go of things that live in it.
void ShutdownGame(int freeScripts)
{
    GameEnd end{freeScripts};
    G_RunSteps(kEndSteps, end);
}

// --- What the server reads ------------------------------------------------------------------

namespace
{
// The limit is the size of the array, not level.maxclients, and the connection state is not looked
// at. A slot nobody uses therefore gives its record, not null.
GameClient *ClientRecordOrNull(int clientNum)
{
    return clientNum >= 0 && clientNum < MAX_GAME_CLIENTS ? &g_clients[clientNum] : nullptr;
}
}  // namespace

int G_LevelTime() { return level.time; }

bool G_GetKeepPersistentData() { return level.keepPersistentData != 0; }

// Has to be set before ShutdownGame, which passes it on to Scr_StopInstance and then leaves the
// clients' script objects alone. ResetLevel clears it at the next start, so it holds for one
// change of level.
void G_SetKeepPersistentData(bool keep) { level.keepPersistentData = keep ? 1 : 0; }

// Squared, so that it can be compared with a squared distance without a root. FLT_MAX means that
// the fog hides nothing.
float G_FogOpaqueDistanceSq() { return level.fogOpaqueDistSq; }

// A number out of range reads as 0, which the caller cannot tell from a real score of 0.
int G_ScoreOfClient(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    return client ? client->score : 0;
}

int G_TeamOfClient(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    return client ? client->clientState.team : 0;
}

int G_DeathsOfClient(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    return client ? client->deaths : 0;
}

int G_ClientCurrentWeapon(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    return client ? client->ps.weapon : 0;
}

int G_ClientArchiveTime(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    return client ? client->archivetime : 0;
}

// A number out of range is ignored without a message.
void G_SetClientArchiveTime(int clientNum, int milliseconds)
{
    if (GameClient *client = ClientRecordOrNull(clientNum))
        client->archivetime = milliseconds;
}

// Points into the live client record, so writing through it changes the game's own state.
ClientNetInfo *G_ClientStateRecord(int clientNum)
{
    GameClient *client = ClientRecordOrNull(clientNum);
    return client ? &client->clientState : nullptr;
}

void *G_ClientRecord(int clientNum) { return ClientRecordOrNull(clientNum); }

// Together with G_ClientRecord this lets a caller handle the records as plain bytes without
// knowing their type.
int G_ClientRecordSize() { return sizeof(GameClient); }

const PlayerNetState *G_ClientPlayerStateRecord(int clientNum)
{
    const GameClient *client = ClientRecordOrNull(clientNum);
    // Needs flag 0x4 in otherFlags as well as a valid number, so null may also mean a client whose
    // player state is not to be read now. The pointer is to the live state, not to a copy.
    return client && (client->ps.otherFlags & 0x4) ? &client->ps : nullptr;
}

bool G_GetClientPlayerState(int clientNum, PlayerNetState *ps)
{
    const PlayerNetState *live = G_ClientPlayerStateRecord(clientNum);
    if (!live)
    {
        // The caller's record is zeroed on failure too, so it never keeps old contents, even if
        // the return value is ignored.
        std::memset(ps, 0, sizeof(*ps));
        return false;
    }
    std::memcpy(ps, live, sizeof(*ps));
    // Removes the current hud elements from the copy only; the live state keeps them. The loop
    // ends at the first element of type 0, so the list is taken as packed from the front: with
    // types 3, 1, 0, 5 the first two are cleared and the last stays.
    for (int i = 0; i < MAX_HUDELEMS_PER_PLAYER && ps->hudCurrent[i].type != 0; i++)
        std::memset(&ps->hudCurrent[i], 0, sizeof(ps->hudCurrent[i]));
    return true;
}
