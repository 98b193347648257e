// STAND-IN(game): stand-in for the game module until it is built: there are no entities.
#include "game/game.h"

const DvarRecord *g_connectpaths = nullptr;

ConstScriptStrings scr_const;

void G_NotifyEntity(gentity *, uint32_t, int) {}

uint32_t G_StartEntityThread(gentity *, int, int) { return 0; }

gentity *G_EntityByNumber(int) { return nullptr; }

// STAND-IN(game): there is no entity to send the event from.
void G_DetachEntityEvent(int) {}

void G_ReleaseLevelString() {}

namespace
{
GameClassFieldReader g_classFieldReader;
GameClassFieldWriter g_classFieldWriter;
}  // namespace

// STAND-IN(game): no game record exists, so no field is read (the script
// engine sees undefined) unless handlers were installed.
void G_GetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance)
{
    if (g_classFieldReader)
        g_classFieldReader(classnum, entnum, fieldIndex, instance);
}

// STAND-IN(game): vehicle-node fields are accepted without effect; no other
// record exists to take a field unless handlers were installed.
bool G_SetClassFieldValue(int classnum, int entnum, int fieldIndex, int instance)
{
    if (g_classFieldWriter)
        return g_classFieldWriter(classnum, entnum, fieldIndex, instance);
    return classnum == 3;
}

// STAND-IN(game): handlers in place of the game module's field tables.
void G_InstallClassFieldHandlers(GameClassFieldReader reader, GameClassFieldWriter writer)
{
    g_classFieldReader = reader;
    g_classFieldWriter = writer;
}

// Least forms of the game's client and level services: no game records
// exist, so clients are admitted when they know the game password, and
// nothing runs for them.
#include "script/script.h"
#include "server/server.h"
#include "network/net_records.h"
#include "network/msg.h"
#include <cstring>
#include <string>
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

namespace
{
bool g_keepPersistentData;
bool g_scriptClassObjectsMade;
}  // namespace

const char *G_ConnectClient(int clientNum, int)
{
    const char *password = Dvar_LookupString("g_password");
    if (!password[0])
        return nullptr;
    char userinfo[MAX_INFO_STRING];
    SV_GetUserinfo(clientNum, userinfo, sizeof(userinfo));
    return SV_TextEqualConstantTime(Info_ValueForKey(userinfo, "password"), password) ? nullptr
                                                                                      : "GAME_INVALIDPASSWORD";
}

// STAND-IN(game): the game's records as the server reads them: every entity
// begins with its networked state and the server's part, and every game
// client with the player's state; the client state follows it.
namespace
{
constexpr int G_CLIENT_RECORD_SIZE = 15464;
constexpr int G_ENTITY_COUNT = 1024;

struct StandinClientRecord
{
    PlayerNetState ps;
    ClientNetInfo cs;
    uint8_t rest[G_CLIENT_RECORD_SIZE - sizeof(PlayerNetState) - sizeof(ClientNetInfo)];
};
static_assert(sizeof(StandinClientRecord) == G_CLIENT_RECORD_SIZE);

struct StandinEntity
{
    EntityNetState s;
    EntityServerInfo r;
    void *client;
    void *actor;
    void *sentient;
};

StandinClientRecord g_clients[64];
StandinEntity g_entities[G_ENTITY_COUNT];
int g_archiveTimes[64];
}  // namespace

// STAND-IN(game): the player's entity and state carry its number once it is in the game.
void G_ClientEnterGame(int clientNum)
{
    if (clientNum < 0 || clientNum >= 64)
        return;
    StandinClientRecord &record = g_clients[clientNum];
    record.ps.clientNum = clientNum;
    record.ps.otherFlags |= 0x4;
    record.cs.clientIndex = clientNum;
    g_entities[clientNum].s.number = clientNum;
    g_entities[clientNum].client = &record;
}

// STAND-IN(game):
void ClientDisconnect(int clientNum)
{
    if (clientNum < 0 || clientNum >= 64)
        return;
    std::memset(&g_clients[clientNum], 0, sizeof(g_clients[clientNum]));
    std::memset(&g_entities[clientNum], 0, sizeof(g_entities[clientNum]));
    g_archiveTimes[clientNum] = 0;
}

// STAND-IN(game):
void *G_ClientRecord(int clientNum) { return &g_clients[clientNum]; }

// STAND-IN(game):
int G_ClientRecordSize() { return G_CLIENT_RECORD_SIZE; }

// STAND-IN(game):
bool G_GetClientPlayerState(int clientNum, PlayerNetState *ps)
{
    const PlayerNetState &current = g_clients[clientNum].ps;
    if (!(current.otherFlags & 0x4))
    {
        std::memset(ps, 0, sizeof(*ps));
        return false;
    }
    std::memcpy(ps, &current, sizeof(*ps));
    for (int i = 0; i < MAX_HUDELEMS_PER_PLAYER && ps->hudCurrent[i].type != 0; i++)
        std::memset(&ps->hudCurrent[i], 0, sizeof(ps->hudCurrent[i]));
    return true;
}

void G_ApplyClientUserinfo(int) {}

namespace
{
GameClientCommandWatcher g_clientCommandWatcher;
}

// STAND-IN(game): the command is only shown to a watching test.
void G_DispatchClientCommand(int clientNum)
{
    if (g_clientCommandWatcher)
        g_clientCommandWatcher(clientNum);
}

void G_StandinWatchClientCommands(GameClientCommandWatcher watcher) { g_clientCommandWatcher = watcher; }

void G_ClampClientCommandTime(int, int) {}

// STAND-IN(game): the player's command time follows its newest command.
void G_ClientUserCommand(int clientNum)
{
    InputCommand command;
    SV_GetClientUsercmd(clientNum, &command);
    g_clients[clientNum].ps.commandTime = command.serverTime;
}

bool G_RunServerConsoleCommand() { return false; }

// STAND-IN(game): of the game's frame only the script instance's frame runs.
void G_RunFrame(int) { Scr_RunFrame(0); }

namespace
{
// STAND-IN(game): the code offsets the level's load pass keeps (0 none):
// the code scripts, the dog animation scripts, the game type's entry point
// and callbacks, and the map's own script.  A map restart keeps them with
// the loaded scripts.
struct StandinLevelScripts
{
    int deleteMain;
    int initStructs;
    int createStruct;
    int dogScripts[7];
    int gametypeMain;
    int callbacks[10];  // in the order of G_STANDIN_CALLBACKS
    int levelMain;
};

StandinLevelScripts g_levelScripts;

const char *const G_STANDIN_DOG_SCRIPTS[7] = {"dog_combat", "dog_death", "dog_init",   "dog_pain",
                                              "dog_move",   "dog_stop",  "dog_flashed"};
const char *const G_STANDIN_CALLBACKS[10] = {
    "CodeCallback_StartGameType",   "CodeCallback_PlayerConnect", "CodeCallback_PlayerDisconnect",
    "CodeCallback_PlayerDamage",    "CodeCallback_PlayerKilled",  "CodeCallback_ActorDamage",
    "CodeCallback_ActorKilled",     "CodeCallback_VehicleDamage", "CodeCallback_VehicleRadiusDamage",
    "CodeCallback_PlayerLastStand",
};

// STAND-IN(game): the game's function loader.  Until the game's own scripts
// exist every script and function is optional: a missing one leaves its
// entry point 0.
int G_StandinLoadScriptFunction(const char *fileName, const char *functionName)
{
    if (G_SkipScriptsForConnectPaths())
        return 0;
    if (!Scr_ReadAndCompileScript(0, fileName))
        return 0;
    return Scr_FindScriptFunction(0, fileName, functionName);
}

void *G_StandinAnimSetAlloc(int size) { return Hunk_AllocLowBlock(size); }

// STAND-IN(game): the level's load pass: the code scripts, the dog
// animation scripts, the game type with its callbacks and the map script,
// each compiled once; then the class objects; then the anim trees the
// scripts named (the player-animation set-up's half of the pass).
void G_StandinLoadLevelScripts()
{
    StandinLevelScripts &scripts = g_levelScripts;
    scripts = StandinLevelScripts{};
    Scr_BeginLoadScripts(0, 1);
    scripts.deleteMain = G_StandinLoadScriptFunction("corescripts/delete", "main");
    scripts.initStructs = G_StandinLoadScriptFunction("corescripts/struct", "initstructs");
    scripts.createStruct = G_StandinLoadScriptFunction("corescripts/struct", "createstruct");
    char path[64];
    for (int i = 0; i < 7; i++)
    {
        Com_FormatBuffer(path, sizeof(path), "maps/mp/animscripts/%s", G_STANDIN_DOG_SCRIPTS[i]);
        scripts.dogScripts[i] = G_StandinLoadScriptFunction(path, "main");
    }
    Com_FormatBuffer(path, sizeof(path), "maps/mp/gametypes/%s", Dvar_LookupString("g_gametype"));
    scripts.gametypeMain = G_StandinLoadScriptFunction(path, "main");
    for (int i = 0; i < 10; i++)
        scripts.callbacks[i] = G_StandinLoadScriptFunction("maps/mp/gametypes/_callbacksetup", G_STANDIN_CALLBACKS[i]);
    Com_FormatBuffer(path, sizeof(path), "maps/mp/%s", Dvar_LookupString("mapname"));
    scripts.levelMain = G_StandinLoadScriptFunction(path, "main");
    Scr_LevelScriptsLoadedHook();
    if (!g_scriptClassObjectsMade)
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_CreateClassObjects(0, classnum);
        g_scriptClassObjectsMade = true;
    }
    Scr_EndScriptLoadPass(0);
    // The level is being spawned: its trees count in the compile checksum.
    Scr_LoadAnimTrees(0, G_StandinAnimSetAlloc, 1, true);
    Scr_EndAnimTreeLoadPass(0);
}

// STAND-IN(game): a level thread of the function at the code offset, when
// there is one; the handle is released at once.
void G_StandinRunLevelThread(int codeOffset)
{
    if (codeOffset)
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(0, codeOffset, 0), 0);
}
}  // namespace

// STAND-IN(game): of the level start only the script side is made: the
// level's scripts are loaded (not on a map restart, which keeps them), the
// level objects and the game variable are made, the level's records are
// registered with the server, and the game type's main, the map's main and
// the start callback run as level threads.
void G_InitGame(int, int, int restart, int)
{
    if (!restart)
        G_StandinLoadLevelScripts();
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_entities), 64, sizeof(StandinEntity), g_clients,
                           sizeof(StandinClientRecord));
    Scr_FreePendingEntities(0);
    Scr_CreateLevelObjects(0);
    Scr_SetLevelLoading(1, 0);
    Scr_CreateGameVariable(0);
    if (!G_SkipScriptsForConnectPaths())
    {
        G_StandinRunLevelThread(g_levelScripts.gametypeMain);
        G_StandinRunLevelThread(g_levelScripts.levelMain);
        G_StandinRunLevelThread(g_levelScripts.callbacks[0]);
    }
}

// STAND-IN(game): of the level end only the script side: every script
// stops; when the scripts are freed the class objects go and every script
// is unloaded; the level's records are cleared.
void ShutdownGame(int freeScripts)
{
    std::memset(g_clients, 0, sizeof(g_clients));
    std::memset(g_entities, 0, sizeof(g_entities));
    std::memset(g_archiveTimes, 0, sizeof(g_archiveTimes));
    Scr_StopInstance(0, !g_keepPersistentData);
    if (freeScripts)
    {
        if (g_scriptClassObjectsMade)
        {
            for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
                Scr_FreeClassObjects(0, classnum);
            g_scriptClassObjectsMade = false;
        }
        Scr_UnloadAllScripts(0);
        g_levelScripts = StandinLevelScripts{};
    }
}

int G_ScoreOfClient(int) { return 0; }

int G_SessionTeamOfClient(int) { return 0; }

int G_ClientCurrentWeapon(int) { return 0; }

// STAND-IN(game):
int G_ClientArchiveTime(int clientNum) { return clientNum >= 0 && clientNum < 64 ? g_archiveTimes[clientNum] : 0; }

// STAND-IN(game):
void G_SetClientArchiveTime(int clientNum, int milliseconds)
{
    if (clientNum >= 0 && clientNum < 64)
        g_archiveTimes[clientNum] = milliseconds;
}

bool G_GetKeepPersistentData() { return g_keepPersistentData; }

void G_SetKeepPersistentData(bool keep) { g_keepPersistentData = keep; }

bool G_IsGameTypeKnown(const char *) { return true; }

bool G_SkipScriptsForConnectPaths() { return false; }

void G_ResetEntityParsePoint(const char *) {}

float G_FogOpaqueDistanceSq() { return 3.4028235e38f; }

void G_BuildGameTypeList() {}

// STAND-IN(game): no weapon is registered for the level.
int G_FindOrRegisterWeapon(const char *) { return 0; }

// STAND-IN(game):
ClientNetInfo *G_ClientStateRecord(int clientNum) { return &g_clients[clientNum].cs; }

// STAND-IN(game): the built-in functions the scripts can call until the game
// script library exists: "iprintln" prints its arguments as one line on the
// server console.
namespace
{
void G_StandinIPrintln()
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
} g_standinFunctions[] = {
    {"iprintln", G_StandinIPrintln},
};
}  // namespace

namespace
{
StandinBuiltinLookup g_standinFunctionLookup;
StandinBuiltinLookup g_standinMethodLookup;
}  // namespace

// STAND-IN(game):
void G_StandinSetBuiltinLookups(StandinBuiltinLookup functions, StandinBuiltinLookup methods)
{
    g_standinFunctionLookup = functions;
    g_standinMethodLookup = methods;
}

// STAND-IN(game):
GameScriptFunction G_FindScriptFunction(const char **name, int *developer)
{
    if (g_standinFunctionLookup)
    {
        if (void *handler = g_standinFunctionLookup(*name, developer))
            return reinterpret_cast<GameScriptFunction>(handler);
    }
    for (const auto &row : g_standinFunctions)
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

// STAND-IN(game): only an installed look-up knows methods.
GameScriptMethod G_FindScriptMethod(const char **name, int *developer)
{
    *developer = 0;
    return g_standinMethodLookup ? reinterpret_cast<GameScriptMethod>(g_standinMethodLookup(*name, developer))
                                 : nullptr;
}
