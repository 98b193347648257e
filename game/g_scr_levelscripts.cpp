// The level's scripts: the load pass that compiles the code scripts, the dog
// and traversal animation scripts, the game type with its callbacks and the
// map script and keeps their entry points; the level threads and callbacks
// started from them; the vote notifications; and the list of game types the
// server and the scripts consult.
#include "game/g_scr_local.h"
#include "game/g_entity_local.h"
#include "game/g_level_local.h"

#include "ai/ai.h"
#include "database/database.h"
#include "database/db_records.h"
#include "filesystem/filesystem.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/con_channels.h"
#include "universal/dvar.h"

#include <cstdint>
#include <cstring>

LevelScriptEntryPoints g_scriptEntryPoints;
AnimScriptList g_dogAnimScripts;
GameTypeList g_gameTypes;

namespace
{
// Script paths built from a name hold at most 63 characters.
constexpr int SCRIPT_PATH_SIZE = 64;
// A game-type description file of this many bytes or more is not read.
constexpr int GAMETYPE_DESCRIPTION_SIZE = 1024;
// The folder listing of the game-type scripts.
constexpr int GAMETYPE_LISTING_SIZE = 4096;
constexpr int GAMETYPE_NAME_SIZE = sizeof(GameTypeInfo::name);
// "maps/mp/gametypes/" + a name of the list + ".txt".
constexpr int GAMETYPE_DESCRIPTION_PATH_SIZE = 32 + GAMETYPE_NAME_SIZE;

const char *const TRAVERSE_BEGIN_TYPE_NAME = "Begin";

const struct
{
    int slot;
    const char *name;
} DOG_SCRIPTS[] = {
    {ANIMSCRIPT_DOG_COMBAT, "dog_combat"},   {ANIMSCRIPT_DOG_DEATH, "dog_death"}, {ANIMSCRIPT_DOG_INIT, "dog_init"},
    {ANIMSCRIPT_DOG_PAIN, "dog_pain"},       {ANIMSCRIPT_DOG_MOVE, "dog_move"},   {ANIMSCRIPT_DOG_STOP, "dog_stop"},
    {ANIMSCRIPT_DOG_FLASHED, "dog_flashed"},
};

const struct
{
    int32_t LevelScriptEntryPoints::*field;
    const char *name;
} GAMETYPE_CALLBACKS[] = {
    {&LevelScriptEntryPoints::startGameType, "CodeCallback_StartGameType"},
    {&LevelScriptEntryPoints::playerConnect, "CodeCallback_PlayerConnect"},
    {&LevelScriptEntryPoints::playerDisconnect, "CodeCallback_PlayerDisconnect"},
    {&LevelScriptEntryPoints::playerDamage, "CodeCallback_PlayerDamage"},
    {&LevelScriptEntryPoints::playerKilled, "CodeCallback_PlayerKilled"},
    {&LevelScriptEntryPoints::actorDamage, "CodeCallback_ActorDamage"},
    {&LevelScriptEntryPoints::actorKilled, "CodeCallback_ActorKilled"},
    {&LevelScriptEntryPoints::vehicleDamage, "CodeCallback_VehicleDamage"},
    {&LevelScriptEntryPoints::vehicleRadiusDamage, "CodeCallback_VehicleRadiusDamage"},
    {&LevelScriptEntryPoints::playerLastStand, "CodeCallback_PlayerLastStand"},
};

// The script "<folder><name>" for a name taken from a dvar or a path node.  A
// name that could leave the script folders, or a path that would not fit,
// ends the map: it is never cut to the name of another script.
void ScriptPathOf(char (&path)[SCRIPT_PATH_SIZE], const char *folder, const char *name)
{
    if (!FS_IsSafeGameFolder(name))
        Com_RaiseError(ERR_DROP, "\025Script name '%s' is not a relative path", name);
    if (Com_FormatBuffer(path, sizeof(path), "%s%s", folder, name) >= SCRIPT_PATH_SIZE)
        Com_RaiseError(ERR_DROP, "\025Script path '%s%s' is longer than %i characters", folder, name,
                       SCRIPT_PATH_SIZE - 1);
}

void RunLevelThread(int codeOffset)
{
    if (codeOffset)
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(0, codeOffset, 0), 0);
}

void RunEntityThread(gentity *ent, int codeOffset)
{
    if (codeOffset)
        Scr_ReleaseThreadHandle(G_StartEntityThread(ent, codeOffset, 0), 0);
}

// --- The game-type list ---

constexpr char GAMETYPE_FOLDER[] = "maps/mp/gametypes/";
// A game type's name fits its entry and its script path "maps/mp/gametypes/<name>".
constexpr int GAMETYPE_NAME_MAX = SCRIPT_PATH_SIZE - 1 - (sizeof(GAMETYPE_FOLDER) - 1);
static_assert(GAMETYPE_NAME_MAX < GAMETYPE_NAME_SIZE);

// The next entry of the list for a name as read, with the path of its
// description file; null when the list is full (after its line, with *full
// set) or when the name cannot be a game type: its script path would not fit
// or could leave the game-type folder.
GameTypeInfo *BeginGameType(const char *name, char (&path)[GAMETYPE_DESCRIPTION_PATH_SIZE], bool *full)
{
    if (g_gameTypes.count == MAX_GAMETYPES)
    {
        Com_PrintToChannel(CON_CHANNEL_PARSERSCRIPT, "Too many game type scripts found! Only loading the first %i\n",
                           MAX_GAMETYPES);
        *full = true;
        return nullptr;
    }
    if (std::strlen(name) > static_cast<size_t>(GAMETYPE_NAME_MAX))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT,
                                  "WARNING: Game type name %s is longer than %i characters: it is left out\n", name,
                                  GAMETYPE_NAME_MAX);
        return nullptr;
    }
    if (!name[0] || !FS_IsSafeGameFolder(name))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT,
                                  "WARNING: Game type name '%s' is not a safe file name: it is left out\n", name);
        return nullptr;
    }
    GameTypeInfo *info = &g_gameTypes.list[g_gameTypes.count];
    I_CopyBounded(info->name, name, sizeof(info->name));
    I_LowerCase(info->name);
    Com_FormatBuffer(path, sizeof(path), "%s%s.txt", GAMETYPE_FOLDER, name);
    return info;
}

// A description file: the description, then optionally the word "team".
void ParseGameTypeDescription(GameTypeInfo *info, const char *text)
{
    Com_BeginParseSession("gametype description");
    const char *cursor = text;
    I_CopyBounded(info->description, Com_ReadToken(&cursor), sizeof(info->description));
    info->teamBased = I_CompareCaseless(Com_ReadToken(&cursor), "team") ? 0 : 1;
    Com_EndParseSession();
}

// The entry of a game type whose description file is missing, empty or too big.
void DescribeByName(GameTypeInfo *info, const char *path, const char *name, int length)
{
    if (length >= GAMETYPE_DESCRIPTION_SIZE)
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT,
                                  "WARNING: GameType description file %s is too big to load.\n", path);
    else
        Com_PrintWarningToChannel(CON_CHANNEL_PARSERSCRIPT,
                                  "WARNING: Could not load GameType description file %s for gametype %s\n", path, name);
    I_CopyBounded(info->description, info->name, sizeof(info->description));
    info->teamBased = 0;
}
}  // namespace

// --- The load pass -----------------------------------------------------------------------

int G_LoadScriptFunction(int instance, const char *fileName, const char *functionName, bool required)
{
    if (G_SkipScriptsForConnectPaths())
        return 0;
    if (!Scr_ReadAndCompileScript(instance, fileName))
    {
        if (required)
            Com_RaiseError(ERR_DROP, "\025Could not find script '%s'", fileName);
        return 0;
    }
    const int codeOffset = Scr_FindScriptFunction(instance, fileName, functionName);
    if (!codeOffset && required)
        Com_RaiseError(ERR_DROP, "\025Could not find label '%s' in script '%s'", functionName, fileName);
    return codeOffset;
}

void G_LoadGameTypeCallbacks(int instance)
{
    char path[SCRIPT_PATH_SIZE];
    ScriptPathOf(path, "maps/mp/gametypes/", Dvar_GetString(g_gametype));
    g_scriptEntryPoints.gametypeMain = G_LoadScriptFunction(instance, path, "main", true);
    for (const auto &callback : GAMETYPE_CALLBACKS)
    {
        g_scriptEntryPoints.*callback.field =
            G_LoadScriptFunction(instance, "maps/mp/gametypes/_callbacksetup", callback.name, true);
    }
}

void G_LoadTraverseAnimScript(int instance, pathnode *node)
{
    if (node->type != NODE_TYPE_BEGIN)
        return;
    const char *name = node->animscript ? Scr_StringText(node->animscript, instance) : "";
    if (!name[0])
    {
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "ERROR: Pathnode (%s) at (%g %g %g) has no animscript specified\n",
                                TRAVERSE_BEGIN_TYPE_NAME, node->origin[0], node->origin[1], node->origin[2]);
        node->type = NODE_TYPE_BAD;
        return;
    }
    // Each traversal script is compiled once per level: later nodes naming
    // it take the offset kept in the level's file data.
    if (void *stored = Hunk_LookupFileData(FILEDATA_TRAVERSE_SCRIPT, name))
    {
        node->animscriptHandle = static_cast<int32_t>(reinterpret_cast<intptr_t>(stored));
        return;
    }
    char path[SCRIPT_PATH_SIZE];
    ScriptPathOf(path, "maps/mp/animscripts/traverse/", name);
    node->animscriptHandle = G_LoadScriptFunction(instance, path, "main", true);
    Hunk_StoreFileData(FILEDATA_TRAVERSE_SCRIPT, name, reinterpret_cast<void *>(intptr_t{node->animscriptHandle}),
                       Hunk_AllocLowBlock);
}

void G_LoadLevelScripts(int instance)
{
    LevelScriptEntryPoints &scripts = g_scriptEntryPoints;
    scripts = LevelScriptEntryPoints{};
    Scr_BeginLoadScripts(instance, 1);
    scripts.deleteMain = G_LoadScriptFunction(instance, "corescripts/delete", "main", true);
    scripts.initStructs = G_LoadScriptFunction(instance, "corescripts/struct", "initstructs", true);
    scripts.createStruct = G_LoadScriptFunction(instance, "corescripts/struct", "createstruct", true);

    char path[SCRIPT_PATH_SIZE];
    for (const auto &dog : DOG_SCRIPTS)
    {
        ScriptPathOf(path, "maps/mp/animscripts/", dog.name);
        AnimScriptFunction &entry = g_dogAnimScripts.slots[dog.slot];
        entry.name = G_RegisterConstString(dog.name);
        entry.func = G_LoadScriptFunction(instance, path, "main", true);
    }
    g_dogAnimScriptTable = &g_dogAnimScripts;

    if (!G_IsConnectPathsOnlyRun())
        Path_ForEachNode(instance, G_LoadTraverseAnimScript);
    G_LoadGameTypeCallbacks(instance);

    // A map without a script, or whose script has no main, is no error.
    const DvarRecord *mapname =
        Dvar_DeclareString("mapname", "", DVAR_FLAG_SERVER_INFO | DVAR_FLAG_READ_ONLY, "The current map name");
    ScriptPathOf(path, "maps/mp/", Dvar_GetString(mapname));
    scripts.levelMain = G_LoadScriptFunction(instance, path, "main", false);
    Scr_LevelScriptsLoadedHook();

    for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
        Scr_CreateClassObjects(instance, classnum);
    G_RegisterEntityFields();
    HudSlot_RegisterFields();
    G_RegisterPathnodeFields();
    G_LoadSpawnKeyTypes();
    Scr_EndScriptLoadPass(instance);
}

int G_DeleteScriptEntryPoint() { return g_scriptEntryPoints.deleteMain; }

void G_FreeClassObjects(int instance)
{
    for (int classnum = 0; classnum < SCRIPT_CLASS_COUNT; classnum++)
        Scr_FreeClassObjects(instance, classnum);
    // The scripts are unloaded next: their offsets are forgotten with them.
    g_scriptEntryPoints = LevelScriptEntryPoints{};
    g_dogAnimScripts = AnimScriptList{};
}

// --- Level threads, callbacks and notifications ----------------------------------------------

void G_RunGameTypeMain() { RunLevelThread(g_scriptEntryPoints.gametypeMain); }

void G_RunLevelMain() { RunLevelThread(g_scriptEntryPoints.levelMain); }

void G_RunStartGameTypeCallback() { RunLevelThread(g_scriptEntryPoints.startGameType); }

void G_RunPlayerConnectCallback(gentity *ent) { RunEntityThread(ent, g_scriptEntryPoints.playerConnect); }

void G_RunPlayerDisconnectCallback(gentity *ent) { RunEntityThread(ent, g_scriptEntryPoints.playerDisconnect); }

void G_NotifyVote(gentity *ent, const char *text)
{
    Scr_PushString(text, 0);
    G_NotifyEntity(ent, scr_const.vote, 1);
}

void G_NotifyCallVote(gentity *ent, const char *first, const char *second, const char *third)
{
    Scr_PushString(third, 0);
    Scr_PushString(second, 0);
    Scr_PushString(first, 0);
    G_NotifyEntity(ent, scr_const.call_vote, 3);
}

// --- The game-type list ----------------------------------------------------------------------

void G_ReadGameTypeList()
{
    g_gameTypes = GameTypeList{};
    const RawFile *list = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, "maps/mp/gametypes/_gametypes.txt", true).rawfile;
    if (!list)
        return;
    Com_BeginParseSession("maps/mp/gametypes/_gametypes.txt");
    const char *cursor = list->buffer;
    for (;;)
    {
        char name[PARSE_TOKEN_SIZE];
        I_CopyBounded(name, Com_ReadToken(&cursor), sizeof(name));
        if (!name[0] && !cursor)
            break;
        char path[GAMETYPE_DESCRIPTION_PATH_SIZE];
        bool full = false;
        GameTypeInfo *info = BeginGameType(name, path, &full);
        if (full)
            break;
        if (!info)
            continue;
        const RawFile *file = DB_LookupXAssetHeader(ASSET_TYPE_RAWFILE, path, true).rawfile;
        const int length = file ? file->len : 0;
        if (length > 0 && length < GAMETYPE_DESCRIPTION_SIZE)
            ParseGameTypeDescription(info, file->buffer);
        else
            DescribeByName(info, path, name, length);
        g_gameTypes.count++;
    }
    Com_EndParseSession();
}

void G_ScanGameTypeFolder()
{
    g_gameTypes = GameTypeList{};
    char listing[GAMETYPE_LISTING_SIZE];
    const int listed = FS_GetFileList("maps/mp/gametypes", "gsc", false, listing, sizeof(listing));
    const char *entry = listing;
    for (int i = 0; i < listed; i++, entry += std::strlen(entry) + 1)
    {
        if (entry[0] == '_')
            continue;
        char name[GAMETYPE_LISTING_SIZE];
        I_CopyBounded(name, entry, sizeof(name));
        const size_t length = std::strlen(name);
        if (length >= 4 && !I_CompareCaseless(name + length - 4, ".gsc"))
            name[length - 4] = 0;
        char path[GAMETYPE_DESCRIPTION_PATH_SIZE];
        bool full = false;
        GameTypeInfo *info = BeginGameType(name, path, &full);
        if (full)
            break;
        if (!info)
            continue;
        FileHandle file = 0;
        const int fileLength = FSH_FOpenFile(path, &file, 0);
        if (file && fileLength > 0 && fileLength < GAMETYPE_DESCRIPTION_SIZE)
        {
            char text[GAMETYPE_DESCRIPTION_SIZE];
            const int read = FS_Read(text, fileLength, file);
            text[read > 0 ? read : 0] = 0;
            ParseGameTypeDescription(info, text);
        }
        else
        {
            DescribeByName(info, path, name, fileLength);
        }
        if (file)
            FS_CloseHandle(file);
        g_gameTypes.count++;
    }
}

void G_BuildGameTypeList()
{
    if (Com_UsingFastFiles())
        G_ReadGameTypeList();
    else
        G_ScanGameTypeFolder();
}

bool G_IsGameTypeKnown(const char *name) { return G_GameTypeDescription(name) != nullptr; }

const char *G_GameTypeDescription(const char *name)
{
    for (int i = 0; i < g_gameTypes.count; i++)
    {
        if (!I_CompareCaseless(g_gameTypes.list[i].name, name))
            return g_gameTypes.list[i].description;
    }
    return nullptr;
}

void GScr_IsValidGameType()
{
    if (!Scr_ArgCount(0))
        return;
    Scr_PushInt(G_IsGameTypeKnown(Scr_ArgString(0, 0)) ? 1 : 0, 0);
}
