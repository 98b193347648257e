// The server, as the engine core reaches it.
#pragma once

#include "network/network.h"
#include "network/net_fields.h"

struct DvarRecord;
// "mapname", declared by the server: the map that runs ("" before the first).
extern const DvarRecord *sv_mapname;

int SV_GameConsoleCommand();
void SV_PreShutdownHook();
void SV_ProcessPacket(NetEndpoint source, MsgBuffer *msg);
void SV_RegisterDvars();
void SV_RunFrame(int msec);
void SV_RunPendingGameFrame();
void SV_SetConfigValueForKey(int firstIndex, int count, const char *key, const char *value);
void SV_SetConfigstring(int index, const char *text);
// The text of a slot ("" for an index outside the table or a slot not filled).
const char *SV_ConfigstringText(int index);
void SV_ShutdownGameModule();
void SV_ShutdownServer(const char *reason);
// Records one connectionless packet in the server's network profile.
void SV_NetProfileRecordPacket(int length);
// The server's section of the network profile dump.
void SV_PrintNetProfile();

// --- Services the game module calls ---------------------------------------------

// Whether sv_running is set.
bool SV_IsRunning();
// The server's time in milliseconds.
int SV_ServerTime();

struct gentity;
// Records the game's entity and client arrays (again whenever they grow).
void SV_SetGameEntityArrays(gentity *gentities, int numEntities, int gentitySize, void *gameClients,
                            int gameClientSize);
void SV_GetUserinfo(int clientNum, char *buffer, int size);
void SV_SetUserinfo(int clientNum, const char *text);
// Compares two texts (passwords) in time that depends only on their lengths.
bool SV_TextEqualConstantTime(const char *a, const char *b);
// Connects one bot; its game entity, or null when no slot is free.
gentity *SV_ConnectBot();
// Statistics of a client slot: 0 to 1,999 one byte each, 2,000 to 3,497 32-bit
// integers; a larger index (or a number outside 0 to 63) reads 0 and writes
// nothing.  A changed value is sent to the client ('N').
int SV_GetClientStat(int clientNum, int index);
void SV_SetClientStat(int clientNum, int index, int value);
void SV_MatchEnd();
// For every slot past the connecting state: releases its persistent script
// array and gives it a new empty one (the game's shutdown, when the scripts
// keep nothing over the restart).
void SV_ResetClientScriptObjects();
// The team this server holds for a slot: none (0); setting one does nothing.
int SV_ClientSlotTeam(int clientNum);
void SV_SetClientSlotTeam(int clientNum, int team);
// "sv_clientSideBullets": while set, clients make their own bullet impacts and
// the game sends none.
extern const DvarRecord *sv_clientSideBullets;
// "sv_clientSideVehicles": while set, clients predict vehicles and the server
// leaves a physics vehicle's steering out of its entity state.
extern const DvarRecord *sv_clientSideVehicles;
// "penetrationCount": the most surfaces a bullet passes after its first impact.
extern const DvarRecord *penetrationCount;

// --- Voice relay: what the game's voice rules use -------------------------------

constexpr int MAX_VOICE_PACKET_DATA = 256;
// One voice packet: the talker's client number, the data and its size (1 to 256).
struct VoicePacket
{
    uint8_t talker;
    uint8_t data[MAX_VOICE_PACKET_DATA];
    int32_t size;
};
// Queues the packet for the listener (dropped when its queue is full).
void SV_QueueVoicePacket(int talker, int listener, const VoicePacket *packet);
// The client's voice flag (false for a slot nobody uses).
bool SV_ClientWantsVoice(int clientNum);
// True when the listener has muted the talker.
bool SV_ClientHasMuted(int listener, int talker);

// --- Squads: the squad table the game and its scripts use -----------------------

// Clears every squad and membership (server start and map start).
void Squad_Init();
// The player's squad word (0 for a number outside 0 to 63).
int Squad_GetClientSquadState(int clientNum);
// The owner of the player's squad, or -1.
int Squad_GetClientSquadOwner(int clientNum);
// Creates a squad owned by the player, with a uid of the team's range (team
// 0: the player's own team).
void Squad_CreateForClient(int clientNum, int team);
void Squad_Join(int clientNum, int owner);
// 1 when the squad still exists after the player left it, 0 when it was dissolved.
int Squad_LeaveCurrent(int clientNum);
void Squad_Lock(int clientNum);
void Squad_Unlock(int clientNum);
void Squad_SetObjective(int squadWord, const float *position, int active);
// Puts a reconnecting player back into the squad it was in.
void Squad_RejoinOnConnect(int clientNum, int team);

// The server's companion of each entity number: its link into the collision
// model's sector tree, its baseline and its visibility clusters.  The link to
// the next entity of the same node and the contents the entity was linked
// with are kept apart, in the server map's sectorNextEntity and
// sectorLinkContents.
struct SvEntity
{
    uint16_t sector;  // node of the sector tree; 0 none
    float linkMins[3];
    float linkMaxs[3];
    EntitySnapshotRecord baseline;  // the entity as the map started; number 0: none
    int32_t numClusters;
    int32_t clusternums[16];
    int32_t lastCluster;  // with more than 16 clusters: the cluster of the last leaf listed
};

// --- Game-module services: entities, clients, configuration, memory, models ----

struct InputCommand;
struct PlayerNetState;
struct ClientNetInfo;
struct DObj;
struct DObjPartBits;
struct XModel;
struct XAnimTree;
struct TraceResult;
struct TraceSkipInfo;

int SV_NumForGentity(const gentity *entity);
// The companion of the entity's number; a null entity or a number of 1,024
// or more is a drop-level error.
SvEntity *SV_SvEntityForGentity(const gentity *entity);
void SV_GetClientUsercmd(int clientNum, InputCommand *command);
int SV_GetClientGuid(int clientNum);
int SV_GetClientPing(int clientNum);
bool SV_IsLocalClient(int clientNum);
// The four bytes of the client's IP address, first octet first: false (and
// zeros) for a number outside the slots or a client without an IP address
// (loopback, bots).
bool SV_GetClientAddress(int clientNum, uint8_t *address);
void SV_GameDropClient(int clientNum, const char *reason);
// The longest command text a client's command queue keeps whole; longer
// texts are cut to it.
constexpr int SV_GAME_COMMAND_MAX_CHARS = 1023;
// clientNum -1: every client.
void SV_SendGameCommand(int clientNum, int type, const char *text);
int SV_EntityVisibleFromPoint(const float *point, int entityNumber);
// A client's player and client state t ms ago (t may be clamped, or set to 0
// when nothing is archived and the live state is given); 1 on success.
int SV_GetPastClientState(int clientNum, int *t, PlayerNetState *ps, ClientNetInfo *cs);
// The length of one server frame in ms (1000 / sv_fps).
int SV_FrameMsec();
// The client's origin at an earlier server time (at most 400 ms back).
int SV_GetPastClientOrigin(int clientNum, int time, float *out);

void SV_GetServerinfo(char *buffer, int size);
// Config strings: index 0 to 3,055 (others are a drop-level error); an unset
// slot reads as "".  The id is the slot's script string (0 outside the table).
void SV_GetConfigstring(int index, char *buffer, int size);
uint32_t SV_ConfigstringId(int index);
// The map centre the origin coding is relative to; setting it also sets
// config string 12.
void SV_SetMapCenter(const float *point);
const float *SV_GetMapCenter();
// Config string 11 follows the game's end time only when it moves by more than 500 ms.
void SV_SetGameEndTime(int time);
bool SV_MapFileExists(const char *mapName);
// The id of the running map start (the value of "sv_serverid").
int SV_GetServerId();
// Stores the game's path data as lump 40 of the running map's BSP file.
void SV_SaveMapLump(const void *data, int size);

// Permanent hunk memory, only while the map loads.
void *SV_GameHunkAlloc(int size);
void *SV_GameHunkAllocAlign(int size, int alignment);
void *SV_GameAllocateTempMemory(int size);
void SV_GameFreeTempMemory(void *address);
XModel *SV_RegisterXModel(const char *name);
// Starts a new skeleton frame: every instance's bone matrices become stale.
void SV_ResetSkeletonArena();
// The current skeleton frame number of the bone-matrix arena.
int SV_SkeletonFrame();
// 1 when the instance's skeleton of this frame has every bone of the mask
// (one bone) calculated; otherwise binds fresh matrices and returns 0.
int SV_BuildEntitySkeleton(DObj *instance, const DObjPartBits *partMask);
int SV_BuildEntitySkeletonForParts(DObj *instance, int bone);
bool SV_EntityHasDObj(const gentity *entity);
XAnimTree *SV_GetEntityDObjTree(const gentity *entity);
void SV_GetEntityRadiusBounds(const gentity *entity, float *mins, float *maxs);
int SV_MarkEntityBone(const gentity *entity, const DObjPartBits *partMask, int bone);
int SV_MarkEntityBoneOnce(const gentity *entity, const DObjPartBits *partMask, int bone);
// The instance's calculated bone matrices.
void *SV_GetEntityAnimTree(const gentity *entity);
int SV_GetEntityBoneIndex(const gentity *entity, uint32_t boneName);
int SV_GetEntityBoneCount(const gentity *entity);
void SV_AdvanceEntityAnimTime(const gentity *entity, float seconds);
int SV_UpdateEntityAnimTree(const gentity *entity, float seconds, int flag);
void SV_PrintEntityAnimTree(const gentity *entity, const char *prefix);
void SV_PrintEntityModelInfo(const gentity *entity);

// --- World linking and traces ---------------------------------------------------

void SV_AddEntityToWorld(gentity *entity);
void SV_RemoveEntityFromWorld(gentity *entity);
int SV_ApplyBrushModel(gentity *entity);
int SV_ClipHandleForEntity(gentity *entity);
void SV_SetupTraceSkip(TraceSkipInfo *skip, int entityNumber);
void SV_WorldTrace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
                   int passEntityNum, int contentmask, int a, int b);
void SV_Trace(TraceResult *result, const float *start, const float *mins, const float *maxs, const float *end,
              const TraceSkipInfo *skip, int contentmask, int models, int hitBoxes, int staticModels, int a, int b);
// Non-zero when blocked.
int SV_SightTracePoint(int *hint, const float *start, const float *end, int pass1, int pass2, int contentmask, int a,
                       int b);
int SV_SightTrace(int *hint, const float *start, const float *mins, const float *maxs, const float *end, int pass1,
                  int pass2, int contentmask);
// 1 when nothing blocks.
int SV_TracePassed(const float *start, const float *mins, const float *maxs, const float *end, int pass1, int pass2,
                   int contentmask, int models, int hitBoxes, int staticModels);
int SV_ContentsAtPoint(const float *point, int passEntityNum, int contentmask);
bool SV_BoxTouchesEntity(const float *mins, const float *maxs, gentity *entity);
// -1 when the swept box touches the entity, else 0.
int SV_SweepTouchesEntity(const float *start, const float *mins, const float *maxs, const float *end, int entityNumber,
                          int contentmask);
void SV_TraceAgainstEntity(TraceResult *result, const float *start, const float *end, int entityNumber, int contentmask,
                           int models);
float SV_WaterLevelAtPoint(const float *point);
