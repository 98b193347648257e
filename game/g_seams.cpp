// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: the level scripts' load pass and
// entry points, client connection and commands, map entity spawning, the
// combat, item, missile, mover, trigger, turret and hud code, and the
// script fields and built-ins of the game's records.
#include "game/g_scr_local.h"

#include "network/msg.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

#include <cstring>
#include <string>

// --- Level scripts -------------------------------------------------------------------------

LevelScriptEntryPoints g_scriptEntryPoints;

namespace
{
bool g_scriptClassObjectsMade;

const char *const DOG_SCRIPTS[7] = {"dog_combat", "dog_death", "dog_init",   "dog_pain",
                                    "dog_move",   "dog_stop",  "dog_flashed"};
const char *const LEVEL_CALLBACKS[10] = {
    "CodeCallback_StartGameType",   "CodeCallback_PlayerConnect", "CodeCallback_PlayerDisconnect",
    "CodeCallback_PlayerDamage",    "CodeCallback_PlayerKilled",  "CodeCallback_ActorDamage",
    "CodeCallback_ActorKilled",     "CodeCallback_VehicleDamage", "CodeCallback_VehicleRadiusDamage",
    "CodeCallback_PlayerLastStand",
};

// Every script and function is optional for now: a missing one leaves its
// entry point 0.
int LoadScriptFunction(const char *fileName, const char *functionName)
{
    if (G_SkipScriptsForConnectPaths())
        return 0;
    if (!Scr_ReadAndCompileScript(0, fileName))
        return 0;
    return Scr_FindScriptFunction(0, fileName, functionName);
}

void RunLevelThread(int codeOffset)
{
    if (codeOffset)
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(0, codeOffset, 0), 0);
}
}  // namespace

// SEAM(game): the level's load pass compiles the code scripts, the dog
// animation scripts, the game type with its callbacks and the map script
// once each, then makes the class objects; the anim trees the scripts named
// are loaded with the player animations that follow.
void G_LoadLevelScripts()
{
    LevelScriptEntryPoints &scripts = g_scriptEntryPoints;
    scripts = LevelScriptEntryPoints{};
    Scr_BeginLoadScripts(0, 1);
    scripts.deleteMain = LoadScriptFunction("corescripts/delete", "main");
    scripts.initStructs = LoadScriptFunction("corescripts/struct", "initstructs");
    scripts.createStruct = LoadScriptFunction("corescripts/struct", "createstruct");
    char path[64];
    for (int i = 0; i < 7; i++)
    {
        Com_FormatBuffer(path, sizeof(path), "maps/mp/animscripts/%s", DOG_SCRIPTS[i]);
        LoadScriptFunction(path, "main");
    }
    Com_FormatBuffer(path, sizeof(path), "maps/mp/gametypes/%s", Dvar_GetString(g_gametype));
    scripts.gametypeMain = LoadScriptFunction(path, "main");
    int32_t LevelScriptEntryPoints::*const callbacks[10] = {
        &LevelScriptEntryPoints::startGameType,       &LevelScriptEntryPoints::playerConnect,
        &LevelScriptEntryPoints::playerDisconnect,    &LevelScriptEntryPoints::playerDamage,
        &LevelScriptEntryPoints::playerKilled,        &LevelScriptEntryPoints::actorDamage,
        &LevelScriptEntryPoints::actorKilled,         &LevelScriptEntryPoints::vehicleDamage,
        &LevelScriptEntryPoints::vehicleRadiusDamage, &LevelScriptEntryPoints::playerLastStand,
    };
    for (int i = 0; i < 10; i++)
        scripts.*callbacks[i] = LoadScriptFunction("maps/mp/gametypes/_callbacksetup", LEVEL_CALLBACKS[i]);
    Com_FormatBuffer(path, sizeof(path), "maps/mp/%s", Dvar_GetString(sv_mapname));
    scripts.levelMain = LoadScriptFunction(path, "main");
    Scr_LevelScriptsLoadedHook();
    if (!g_scriptClassObjectsMade)
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_CreateClassObjects(0, classnum);
        g_scriptClassObjectsMade = true;
    }
    Scr_EndScriptLoadPass(0);
}

// SEAM(game): the game type's main runs as a level thread.
void G_RunGameTypeMain() { RunLevelThread(g_scriptEntryPoints.gametypeMain); }

// SEAM(game): the map's main runs as a level thread.
void G_RunLevelMain() { RunLevelThread(g_scriptEntryPoints.levelMain); }

// SEAM(game): the start callback runs as a level thread.
void G_RunStartGameTypeCallback() { RunLevelThread(g_scriptEntryPoints.startGameType); }

// SEAM(game): the class objects go and the load pass's entry points are forgotten.
void G_FreeClassObjects()
{
    if (g_scriptClassObjectsMade)
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_FreeClassObjects(0, classnum);
        g_scriptClassObjectsMade = false;
    }
    g_scriptEntryPoints = LevelScriptEntryPoints{};
}

// SEAM(game): the entry point of "corescripts/delete".
int G_DeleteScriptEntryPoint() { return g_scriptEntryPoints.deleteMain; }

// SEAM(game): "isvalidgametype" answers nothing yet.
void GScr_IsValidGameType() {}

// SEAM(game): every game type is taken.
bool G_IsGameTypeKnown(const char *) { return true; }

// SEAM(game): no game-type list is read yet.
void G_BuildGameTypeList() {}

// --- Map entities and the level's records ------------------------------------------------------

// SEAM(game): no spawn influencer is kept yet.
void SpawnSystem_Init() {}

// SEAM(game):
void SpawnSystem_EntityFreed(gentity *) {}

// SEAM(game):
void G_UpdateSpawnPointScores() {}

// SEAM(game): no IP filter is read yet.
void G_LoadIPFilters() {}

// SEAM(game): no turret exists yet.
void G_ClearTurrets() {}

// SEAM(game):
void G_FreeTurret(gentity *ent) { ent->turret = nullptr; }

// SEAM(game): no player corpse exists yet.
void G_FreePlayerCorpse(gentity *) {}

// SEAM(game): no missile attractor exists yet.
void Missile_ClearAttractors() {}

// SEAM(game):
void Missile_ForgetEntityAttractors(gentity *) {}

// SEAM(game): of an entity's script state, the string fields the game sets
// itself, the tags of its attached models and its script object are released.
void G_ReleaseEntityScriptState(gentity *ent)
{
    uint16_t *fields[] = {&ent->classname, &ent->target, &ent->targetname, &ent->script_noteworthy};
    for (uint16_t *field : fields)
    {
        if (*field)
            Scr_StringRelease(0, *field);
        *field = 0;
    }
    for (uint16_t &tag : ent->attachedTags)
    {
        if (tag)
            Scr_StringRelease(0, tag);
        tag = 0;
    }
    Scr_FreeEntityObject(G_EntityNumber(ent), 0, 0);
}

// --- Hud elements, clients and votes --------------------------------------------------------

// SEAM(game): no hud element exists yet.
void HudSlot_FreeAll() {}

// SEAM(game):
void G_CopyHudElemsToClient(GameClient *, int, int) {}

// SEAM(game): players touch no trigger yet.
void G_RunPlayerTriggerTouches(gentity *) {}

// SEAM(game): the firing axes are the view's.
void G_SetPlayerFireParams(gentity *, WeaponFireParams *) {}

// SEAM(game): no flame stream is kept yet.
void G_UpdateFlameEmitter(gentity *, const WeaponFireParams *) {}

// SEAM(game): the per-frame client step does nothing yet.
void G_RunClientFrame(gentity *) {}

// SEAM(game):
void G_FinishClientFrame(gentity *) {}

// SEAM(game):
void G_ResetPlayerTriggerMarkers() {}

// SEAM(game): no vote is called yet.
void G_ResolveVote() {}

// SEAM(game):
void G_SendScoreboard(gentity *) {}

// SEAM(game): the player's records are cleared and the client is admitted
// when it knows the game password.
const char *G_ConnectClient(int clientNum, int persistentArray)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return "GAME_INVALIDPASSWORD";
    GameClient &client = g_clients[clientNum];
    std::memset(&client, 0, sizeof(client));
    client.pers = persistentArray;
    client.connected = CON_CONNECTING;
    const char *password = Dvar_GetString(g_password);
    if (!password[0])
        return nullptr;
    char userinfo[MAX_INFO_STRING];
    SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
    return SV_TextEqualConstantTime(Info_ValueForKey(userinfo, "password"), password) ? nullptr
                                                                                      : "GAME_INVALIDPASSWORD";
}

// SEAM(game): the player's entity is in use and its state carries its number.
void G_ClientEnterGame(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    GameClient &client = g_clients[clientNum];
    gentity &ent = g_entities[clientNum];
    client.connected = CON_CONNECTED;
    client.ps.clientNum = clientNum;
    client.ps.otherFlags |= 0x4;
    client.clientState.clientIndex = clientNum;
    if (!ent.r.inUse)
        G_InitEntityRecord(&ent);
    ent.client = &client;
}

// SEAM(game): the player's entity and records are cleared.
void ClientDisconnect(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    gentity &ent = g_entities[clientNum];
    if (ent.r.inUse)
    {
        // The slot's entity goes without the report of a player freed by accident.
        ent.client = nullptr;
        G_FreeEntity(&ent);
    }
    std::memset(&g_clients[clientNum], 0, sizeof(g_clients[clientNum]));
    if (clientNum < level.maxclients)
        ent.client = &g_clients[clientNum];
}

// SEAM(game):
void G_ApplyClientUserinfo(int) {}

namespace
{
GameClientCommandWatcher g_clientCommandWatcher;
}

// SEAM(game): the command is only shown to a watching test.
void G_DispatchClientCommand(int clientNum)
{
    if (g_clientCommandWatcher)
        g_clientCommandWatcher(clientNum);
}

void G_StandinWatchClientCommands(GameClientCommandWatcher watcher) { g_clientCommandWatcher = watcher; }

// SEAM(game):
void G_ClampClientCommandTime(int, int) {}

// SEAM(game): the player's command time follows its newest command.
void G_ClientUserCommand(int clientNum)
{
    if (clientNum < 0 || clientNum >= MAX_GAME_CLIENTS)
        return;
    InputCommand command;
    SV_GetClientUsercmd(clientNum, &command);
    g_clients[clientNum].ps.commandTime = command.serverTime;
}

// SEAM(game): the game has no console commands yet.
bool G_RunServerConsoleCommand() { return false; }

// SEAM(game): no squad obituary reaches a client yet.
void G_SquadObituaryToClient(int, int, int) {}

// SEAM(game):
void G_SquadObituaryToSquad(int, int, int) {}

// --- Entity kinds ---------------------------------------------------------------------------------
// The steps of missiles, items, corpses and movers run the think themselves.

// SEAM(game):
void G_MissileRunFrame(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_RunItem(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_RunCorpse(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game):
void G_MoverRunFrame(gentity *ent) { G_RunEntityThink(ent); }

// SEAM(game): the handlers of triggers, movers, missiles, items, players and
// turrets do nothing yet.
void G_TriggerTouch(gentity *, gentity *, int) {}
void G_HurtTriggerTouch(gentity *, gentity *, int) {}
void G_DamageTriggerUse(gentity *, gentity *, gentity *) {}
void G_DamageTriggerPain(gentity *, gentity *, int, const float *, int, const float *, int, int) {}
void G_DamageTriggerDie(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void ScriptMover_Reached(gentity *) {}
void G_MissileExplode(gentity *) {}
void G_ItemTouch(gentity *, gentity *, int) {}
void player_die(gentity *, gentity *, gentity *, int, int, int, const float *, int, int) {}
void G_PlayerController(const gentity *, int *) {}
void G_TurretInitThink(gentity *) {}
void G_TurretIdleThink(gentity *) {}
void G_TurretUse(gentity *, gentity *, gentity *) {}
void G_TurretController(const gentity *, int *) {}
void G_DroppedItemThink(gentity *) {}
void FinishSpawningItem(gentity *) {}

// --- Script fields and built-ins ----------------------------------------------------------------

namespace
{
GameClassFieldReader g_classFieldReader;
GameClassFieldWriter g_classFieldWriter;
}  // namespace

// SEAM(game): no field of a game record is read (the script engine sees
// undefined) unless handlers were installed.
void G_GetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance)
{
    if (g_classFieldReader)
        g_classFieldReader(classnum, entnum, fieldIndex, instance);
}

// SEAM(game): vehicle-node fields are accepted without effect; no other
// record takes a field unless handlers were installed.
bool G_SetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance)
{
    if (g_classFieldWriter)
        return g_classFieldWriter(classnum, entnum, fieldIndex, instance);
    return classnum == 3;
}

void G_InstallClassFieldHandlers(GameClassFieldReader reader, GameClassFieldWriter writer)
{
    g_classFieldReader = reader;
    g_classFieldWriter = writer;
}

// SEAM(game): the notification goes to the entity's script object.
void G_NotifyEntity(gentity *ent, uint32_t notifyString, int argCount)
{
    Scr_NotifyEntity(0, G_EntityNumber(ent), 0, notifyString, argCount);
}

// SEAM(game): the function runs as a thread of the entity's script object.
uint32_t G_StartEntityThread(gentity *ent, int functionHandle, int argCount)
{
    return Scr_StartEntityThread(0, G_EntityNumber(ent), 0, functionHandle, argCount, 0);
}

namespace
{
// "iprintln" prints its arguments as one line on the server console.
void IPrintln()
{
    std::string line;
    for (int i = 0; i < Scr_ArgCount(0); i++)
        line += Scr_ArgDebugText(i, 0);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", line.c_str());
}

const struct
{
    const char *name;
    GameScriptFunction handler;
} g_seamFunctions[] = {
    {"iprintln", IPrintln},
};

StandinBuiltinLookup g_functionLookup;
StandinBuiltinLookup g_methodLookup;
}  // namespace

void G_StandinSetBuiltinLookups(StandinBuiltinLookup functions, StandinBuiltinLookup methods)
{
    g_functionLookup = functions;
    g_methodLookup = methods;
}

// SEAM(game): "iprintln" and what a test installed.
GameScriptFunction G_FindScriptFunction(const char **name, int *developer)
{
    if (g_functionLookup)
    {
        if (void *handler = g_functionLookup(*name, developer))
            return reinterpret_cast<GameScriptFunction>(handler);
    }
    for (const auto &row : g_seamFunctions)
    {
        if (!std::strcmp(*name, row.name))
        {
            *developer = 0;
            *name = row.name;
            return row.handler;
        }
    }
    return nullptr;
}

// SEAM(game): only an installed look-up knows methods.
GameScriptMethod G_FindScriptMethod(const char **name, int *developer)
{
    *developer = 0;
    return g_methodLookup ? reinterpret_cast<GameScriptMethod>(g_methodLookup(*name, developer)) : nullptr;
}

// SEAM(game): no tag cache holds a tag name yet.
void G_ReleaseLevelString() {}

// SEAM(game): the hint config strings are not kept yet: nothing is
// registered and every text reports the first slot.
int G_HintStringIndex(int *slot, const char *)
{
    *slot = 0;
    return 1;
}

// SEAM(game): damage is not applied yet.
void G_InflictDamage(gentity *, gentity *, gentity *, const float *, const float *, int, int, int, int, int, int,
                     uint32_t, int)
{}

// SEAM(game): the view-angle setter with its delta angles and prone and
// turret limits; until it exists the player state takes the angles.
void G_SetPlayerViewAngles(gentity *ent, const float *angles)
{
    if (!ent->client)
        return;
    for (int i = 0; i < 3; i++)
        ent->client->ps.viewangles[i] = angles[i];
}

// SEAM(game): grenades have no dvars to declare yet.
void Grenade_RegisterDvars() {}
