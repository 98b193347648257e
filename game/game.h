// Game world and game script library, as the engine core reaches them.
#pragma once

#include "universal/base.h"

struct gentity;
struct DvarRecord;

// Declared by the game module at level start; null until then.
extern const DvarRecord *g_connectpaths;

// The script string ids the game module interns once at level start (0 until
// then); the engine core's curves send these notifications.
struct ConstScriptStrings
{
    uint16_t curve_start;
    uint16_t curve_end;
    uint16_t curve_nodehit;
    uint16_t squadleader_changed;
};
extern ConstScriptStrings scr_const;

void G_NotifyEntity(gentity *ent, uint32_t notifyString, int argCount);
uint32_t G_StartEntityThread(gentity *ent, int functionHandle, int argCount);
gentity *G_EntityByNumber(int number);
// Sends the detach-entity event for the entity (a rope let go of it).
void G_DetachEntityEvent(int entityNum);
void G_ReleaseLevelString();

// Class fields of script objects that the game keeps: the reader pushes the
// field's value onto the script stack, the writer takes script argument 0 and
// tells whether it handled the field.
void G_GetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance);
bool G_SetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance);
// STAND-IN(game): until the game module keeps records, field handlers can be
// installed in place of its own (null restores the default: no fields).
using GameClassFieldReader = void (*)(int classnum, int entnum, int fieldIndex, int instance);
using GameClassFieldWriter = bool (*)(int classnum, int entnum, int fieldIndex, int instance);
void G_InstallClassFieldHandlers(GameClassFieldReader reader, GameClassFieldWriter writer);

// --- Built-in script functions and methods ----------------------------------------
// The game script library's look-ups by name (exact, lower case): the
// handler, or null; on a match *developer tells whether the built-in is
// developer-only and *name points at the table's own copy of the name.

using GameScriptFunction = void (*)();
using GameScriptMethod = void (*)(uint32_t entref, int client);
GameScriptFunction G_FindScriptFunction(const char **name, int *developer);
GameScriptMethod G_FindScriptMethod(const char **name, int *developer);
// STAND-IN(game): until the game script library exists, tests install
// look-ups that are asked before the stand-in table (the handler, or null).
using StandinBuiltinLookup = void *(*)(const char *name, int *developer);
void G_StandinSetBuiltinLookups(StandinBuiltinLookup functions, StandinBuiltinLookup methods);

// --- Services the server calls -------------------------------------------------
// The game side of clients connecting, entering, leaving and sending
// commands, and of the level's frame.

// Sets up the player's game records and checks g_password against the
// client's "password" user-info key: null admits, else the refusal text.
const char *G_ConnectClient(int clientNum, int scriptObject);
void G_ClientEnterGame(int clientNum);
void ClientDisconnect(int clientNum);
void G_ApplyClientUserinfo(int clientNum);
void G_DispatchClientCommand(int clientNum);
// STAND-IN(game): until the game runs client commands, tests can watch the
// commands the server hands it (null: none is watched).
using GameClientCommandWatcher = void (*)(int clientNum);
void G_StandinWatchClientCommands(GameClientCommandWatcher watcher);
void G_ClampClientCommandTime(int clientNum, int serverTime);
void G_ClientUserCommand(int clientNum);
bool G_RunServerConsoleCommand();
void G_RunFrame(int levelTime);
void G_InitGame(int levelTime, int randomSeed, int restart, int keepPersistent);
void ShutdownGame(int restart);
int G_ScoreOfClient(int clientNum);
int G_SessionTeamOfClient(int clientNum);
// The weapon the player's state holds now.
int G_ClientCurrentWeapon(int clientNum);
int G_ClientArchiveTime(int clientNum);
void G_SetClientArchiveTime(int clientNum, int milliseconds);
bool G_GetKeepPersistentData();
void G_SetKeepPersistentData(bool keep);
bool G_IsGameTypeKnown(const char *name);
// True when g_connectpaths is 2: a path-building run, in which no script
// runs and no client connects.
bool G_SkipScriptsForConnectPaths();
bool G_IsConnectPathsOnlyRun();
void G_ResetEntityParsePoint(const char *text);
float G_FogOpaqueDistanceSq();
// Builds the list of game types from the zone or the game-type folder.
void G_BuildGameTypeList();
struct ClientNetInfo;
// The player's network-visible client state inside its game record; null
// while no game records exist.
ClientNetInfo *G_ClientStateRecord(int clientNum);
// The weapon index of a name: registered while the level initialises, looked
// up afterwards; 0 when there is none.
int G_FindOrRegisterWeapon(const char *name);

// --- Game records the server reads (added with the snapshot code) ------------

struct PlayerNetState;
// Game client n's record (it begins with the player's PlayerNetState), and
// the size of one.
void *G_ClientRecord(int clientNum);
int G_ClientRecordSize();
// Copies the player state when the client's otherFlags has 0x04 (current hud
// elements cleared up to the first empty one); otherwise zeroes it and
// returns false.
bool G_GetClientPlayerState(int clientNum, PlayerNetState *ps);
struct DObjPartBits;
// Poses the given bones of the entity's model instance.
void G_CalcEntityBonePose(gentity *entity, const DObjPartBits *bones);

// --- Squads and voice (the server's squad table and voice relay call these) ----

// Sets (active) or clears the squad's map marker in the state of every
// member of the squad the word names.
void G_SetSquadMapMarker(const float *position, int squadWord, int active);
// A squad obituary event of a kind to one client, and to the members of the
// squad a word names (the given client is left out for kind 7).
void G_SquadObituaryToClient(int clientNum, int kind, int otherClientNum);
void G_SquadObituaryToSquad(int squadWord, int kind, int clientNum);
struct VoicePacket;
// The game's voice rules: queues the talker's packet (SV_QueueVoicePacket)
// for each player that should hear it.
void G_RelayVoicePacket(gentity *talker, const VoicePacket *packet);
