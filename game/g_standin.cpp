// STAND-IN(game): stand-in for the game module until it is built: there are no entities.
#include "game/game.h"

const DvarRecord *g_connectpaths = nullptr;

ConstScriptStrings scr_const;

void G_NotifyEntity(gentity *, uint32_t, int) {}

uint32_t G_StartEntityThread(gentity *, int, int) { return 0; }

gentity *G_EntityByNumber(int) { return nullptr; }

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
#include "universal/com_string.h"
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

// STAND-IN(game):
void G_CalcEntityBonePose(gentity *, const DObjPartBits *) {}

void G_ApplyClientUserinfo(int) {}

void G_DispatchClientCommand(int) {}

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

// STAND-IN(game): of the level start only the script side is made: the class
// objects (kept across restarts), the level objects and the game variable;
// and the level's records are registered with the server.
void G_InitGame(int, int, int, int)
{
    SV_SetGameEntityArrays(reinterpret_cast<gentity *>(g_entities), 64, sizeof(StandinEntity), g_clients,
                           sizeof(StandinClientRecord));
    if (!g_scriptClassObjectsMade)
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_CreateClassObjects(0, classnum);
        g_scriptClassObjectsMade = true;
    }
    Scr_FreePendingEntities(0);
    Scr_CreateLevelObjects(0);
    Scr_SetLevelLoading(1, 0);
    Scr_CreateGameVariable(0);
}

// STAND-IN(game): of the level end only the script side: every script stops,
// and the class objects go when the scripts are freed; the level's records
// are cleared.
void ShutdownGame(int freeScripts)
{
    std::memset(g_clients, 0, sizeof(g_clients));
    std::memset(g_entities, 0, sizeof(g_entities));
    std::memset(g_archiveTimes, 0, sizeof(g_archiveTimes));
    Scr_StopInstance(0, !g_keepPersistentData);
    if (freeScripts && g_scriptClassObjectsMade)
    {
        for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
            Scr_FreeClassObjects(0, classnum);
        g_scriptClassObjectsMade = false;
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
