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
} // namespace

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
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/info_string.h"

namespace
{
bool g_keepPersistentData;
bool g_scriptClassObjectsMade;
} // namespace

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

void G_ClientEnterGame(int) {}

void ClientDisconnect(int) {}

void G_ApplyClientUserinfo(int) {}

void G_DispatchClientCommand(int) {}

void G_ClampClientCommandTime(int, int) {}

void G_ClientUserCommand(int) {}

bool G_RunServerConsoleCommand() { return false; }

// STAND-IN(game): of the game's frame only the script instance's frame runs.
void G_RunFrame(int) { Scr_RunFrame(0); }

// STAND-IN(game): of the level start only the script side is made: the class
// objects (kept across restarts), the level objects and the game variable.
void G_InitGame(int, int, int, int)
{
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
// and the class objects go when the scripts are freed.
void ShutdownGame(int freeScripts)
{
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

int G_ClientArchiveTime(int) { return 0; }

void G_SetClientArchiveTime(int, int) {}

bool G_GetKeepPersistentData() { return g_keepPersistentData; }

void G_SetKeepPersistentData(bool keep) { g_keepPersistentData = keep; }

bool G_IsGameTypeKnown(const char *) { return true; }

bool G_SkipScriptsForConnectPaths() { return false; }

void G_ResetEntityParsePoint(const char *) {}

float G_FogOpaqueDistanceSq() { return 3.4028235e38f; }

void G_BuildGameTypeList() {}

ClientNetInfo *G_ClientStateRecord(int) { return nullptr; }

// STAND-IN(game): no weapon is registered for the level.
int G_FindOrRegisterWeapon(const char *) { return 0; }
