// The search path: its dvars, the order in which the base, home, cd, mod and
// development folders join it, restart and shutdown.
#include "filesystem/fs_local.h"

#include "filesystem/loc.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memory.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"

#include <cstring>

// Builds one linked list of folders and archives, in which what is added later is searched earlier
// within its group. Startup declares the dvars, checks the game folder and adds folders from the
// least to the most important. Shutdown and restart close the open handles before they free the
// list, and a restart then builds it anew. The last base and game folders that gave a readable
// default configuration are remembered, and a failed restart goes back to them before it raises
// its error.
SearchPathNode *fs_searchPaths;
char fs_gamedir[FS_OS_PATH_SIZE];
int32_t fs_checksumFeed;
// Reported at the end of FS_Startup as the number of files in archives.
int32_t fs_archiveEntryCount;
// An empty base means there is nothing to go back to, and a failed restart is then fatal.
char fs_lastValidBase[FS_OS_PATH_SIZE];
char fs_lastValidGame[FS_OS_PATH_SIZE];

const DvarRecord *fs_debug;
const DvarRecord *fs_copyfiles;
const DvarRecord *fs_cdpath;
const DvarRecord *fs_basepath;
const DvarRecord *fs_basegame;
const DvarRecord *fs_gameDvar;
const DvarRecord *fs_ignoreLocalized;
const DvarRecord *fs_homepath;
const DvarRecord *fs_restrict;
const DvarRecord *fs_usedevdir;

namespace
{
constexpr int FS_FOLDER_NAME_MAX = 64;  // "%s/%s" of a localized folder, 63 characters

// Added in this order, so "raw" ends up in front and is searched first of the four.
const char *const fs_devFolders[] = {"devraw_shared", "devraw", "raw_shared", "raw"};

bool FS_SameText(const char *a, const char *b) { return !I_CompareCaseless(a, b); }

void FS_AddGameFolderWithLanguages(const char *base, const char *folderName)
{
    // Counting down puts language 0 in front of the other localized folders.
    for (int language = FS_LANGUAGE_COUNT - 1; language >= 0; language--)
        FS_AddGameFolder(base, folderName, 1, language);
    FS_AddGameFolder(base, folderName, 0, 0);
}

void FS_AddDevFolders(const char *base)
{
    for (const char *folder : fs_devFolders)
        FS_AddGameFolderWithLanguages(base, folder);
}

void FS_DeclareDvars()
{
    fs_debug = Dvar_DeclareInt("fs_debug", 0, 0, 2, 0, "Enable file system debugging information");
    fs_copyfiles = Dvar_DeclareBool("fs_copyfiles", false, 0x10, "Copy all used files to another location");
    fs_cdpath = Dvar_DeclareString("fs_cdpath", Sys_CdPath(), 0x10, "CD path");
    fs_basepath = Dvar_DeclareString("fs_basepath", Sys_CurrentDirectory(), 0x210, "Base game path");
    fs_basegame = Dvar_DeclareString("fs_basegame", "", 0x10, "Base game name");
    fs_gameDvar =
        Dvar_DeclareString("fs_game", "", 0x1c, "Game data directory. Must be \"\" or a sub directory of 'mods/'.");
    fs_ignoreLocalized = Dvar_DeclareBool("fs_ignoreLocalized", false, 0xa0, "Ignore localized files");
    const char *homeDefault = Sys_DefaultHomePath();
    // The home path falls back to the base path's reset value, so fs_basepath has to be declared
    // before this point.
    if (!homeDefault || !homeDefault[0])
        homeDefault = fs_basepath->resetValue.string;
    fs_homepath = Dvar_DeclareString("fs_homepath", homeDefault, 0x210, "Game home path");
    fs_restrict = Dvar_DeclareBool("fs_restrict", false, 0x10, "Restrict file access for demos etc.");
    fs_usedevdir = Dvar_DeclareBool("fs_usedevdir", false, 0x10, "Use development directories.");
}

// fs_game names a folder below the base folder; a value that could climb out
// of it is refused and the game folder falls back to none.
void FS_CheckGameFolderDvar()
{
    const char *game = Dvar_GetString(fs_gameDvar);
    if (FS_IsSafeGameFolder(game))
        return;
    Com_PrintWarningToChannel(CON_CHANNEL_FILES,
                              "WARNING: fs_game \"%s\" refused: it must be \"\" or a sub directory of 'mods/'\n", game);
    Dvar_AssignFromString(fs_gameDvar, "");
}

// Call this only after the default configuration was read, since a later failed restart returns to
// what is stored here.
void FS_StoreLastValid()
{
    I_CopyBounded(fs_lastValidBase, Dvar_GetString(fs_basepath), sizeof(fs_lastValidBase));
    I_CopyBounded(fs_lastValidGame, Dvar_GetString(fs_gameDvar), sizeof(fs_lastValidGame));
}
}  // namespace

const char *FS_GameFolder() { return fs_gamedir; }

bool FS_IsSafeGameFolder(const char *value)
{
    if (!value)
        return false;
    // The empty text passes and means no mod. "mods/foo" passes too, while "/foo", "mods/../x",
    // "c:foo" and a name with a backslash are refused.
    return value[0] != '/' && !std::strstr(value, "..") && !std::strchr(value, ':') && !std::strchr(value, '\\');
}

// The list itself is the mark of a started file system, so it must be null after a shutdown.
bool FS_Initialized() { return fs_searchPaths != nullptr; }

// Localized entries of all languages stay on the path, and this test picks among them at each use.
// A change of language or of fs_ignoreLocalized thus needs no rebuilding of the list.
bool FS_UseSearchPath(const SearchPathNode *node)
{
    if (!node->localized)
        return true;
    return !Dvar_GetBool(fs_ignoreLocalized) && node->language == Loc_GetLanguage();
}

// One node is proof enough, because FS_AddGameFolder leaves out localized folders that have no
// entries.
bool FS_LanguageHasAssets(int language)
{
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (node->localized && node->language == language)
            return true;
    }
    return false;
}

// With N for plain and L for localized entries, adding L2 to N2 N1 L1 gives N2 N1 L2 L1, and
// adding N3 then gives N3 N2 N1 L2 L1. The newest comes first within each group.
void FS_InsertSearchPathNode(SearchPathNode *node)
{
    // Non-localized entries go to the head; a localized entry goes before the
    // first localized one, so every non-localized entry stays in front.
    SearchPathNode **link = &fs_searchPaths;
    if (node->localized)
    {
        while (*link && !(*link)->localized)
            link = &(*link)->next;
    }
    node->next = *link;
    *link = node;
}

void FS_AddGameFolder(const char *base, const char *folderName, int localized, int language)
{
    char name[FS_FOLDER_NAME_MAX];
    if (localized)
        Com_FormatBuffer(name, sizeof(name), "%s/%s", folderName, Loc_GetLanguageName(language));
    else
        I_CopyBounded(name, folderName, sizeof(name));

    // A folder joins once, and letter case makes no difference. Adding it again under another kind
    // or language prints a warning, and the first entry stays as it was.
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        if (!node->folder || !FS_SameText(node->folder->path, base) || !FS_SameText(node->folder->name, name))
            continue;
        if ((node->localized != 0) != (localized != 0))
        {
            Com_PrintWarningToChannel(
                CON_CHANNEL_FILES,
                "WARNING: game folder %s/%s added as both localized & non-localized. Using folder as %s\n", base, name,
                node->localized ? "localized" : "non-localized");
        }
        if (node->localized && node->language != language)
        {
            Com_PrintWarningToChannel(
                CON_CHANNEL_FILES, "WARNING: game folder %s/%s re-added as localized folder with different language\n",
                base, name);
        }
        return;
    }

    if (localized)
    {
        char osFolder[FS_OS_PATH_SIZE];
        FS_BuildOSPath(base, name, "", osFolder, 1);
        size_t length = std::strlen(osFolder);
        // An overlong path comes back empty in quiet mode, and the folder is then skipped without
        // an error.
        if (!length)
            return;
        if (osFolder[length - 1] == '/')
            osFolder[length - 1] = 0;
        // Missing or empty language folders are left out. Plain folders join without this test.
        if (!Sys_DirectoryHasEntries(osFolder))
            return;
    }
    else
    {
        // The current game folder is the last plain folder newly added, which is why the order of
        // the calls in FS_Startup matters. A repeated folder has returned above and does not
        // change it.
        I_CopyBounded(fs_gamedir, name, sizeof(fs_gamedir));
    }

    SearchPathNode *node = static_cast<SearchPathNode *>(Z_Malloc(sizeof(SearchPathNode)));
    GameFolder *folder = static_cast<GameFolder *>(Z_Malloc(sizeof(GameFolder)));
    I_CopyBounded(folder->path, base, sizeof(folder->path));
    I_CopyBounded(folder->name, name, sizeof(folder->name));
    node->folder = folder;
    node->localized = localized ? 1 : 0;
    node->language = language;
    // With development folders in use, no folder counts as the main one and all of them are exempt
    // from the pure check.
    if (Dvar_GetBool(fs_usedevdir))
    {
        node->mainFolder = 0;
        node->pureExempt = 1;
    }
    else
    {
        // Compares the folder name without its language, so the localized folders of "main" and
        // "players" are marked as well.
        node->mainFolder = FS_SameText(folderName, "main");
        node->pureExempt = FS_SameText(folderName, "players");
    }
    FS_InsertSearchPathNode(node);
    FS_AddArchivesOfFolder(base, name);
}

void FS_Startup(const char *gameName)
{
    Com_PrintToChannel(CON_CHANNEL_FILES, "----- FS_Startup -----\n");
    FS_DeclareDvars();
    // Has to come before the dvars are read below, so that a refused game folder is never added.
    FS_CheckGameFolderDvar();

    const char *basePath = Dvar_GetString(fs_basepath);
    const char *homePath = Dvar_GetString(fs_homepath);
    const char *cdPath = Dvar_GetString(fs_cdpath);
    const char *baseGame = Dvar_GetString(fs_basegame);
    const char *game = Dvar_GetString(fs_gameDvar);
    bool devDirs = Dvar_GetBool(fs_usedevdir);
    // A home path equal to the base path would add the same folders again, so it is treated as
    // absent.
    bool separateHome = homePath[0] && !FS_SameText(homePath, basePath);

    if (basePath[0])
    {
        if (devDirs)
            FS_AddDevFolders(basePath);
        FS_AddGameFolderWithLanguages(basePath, "players");
    }
    // Player configurations and profiles are written below the home path's
    // "players" folder: it is searched too (before the base path's), so what
    // the server writes there is read back.
    if (basePath[0] && separateHome)
        FS_AddGameFolderWithLanguages(homePath, "players");
    if (separateHome && devDirs)
        FS_AddDevFolders(homePath);
    // The cd folders go in before the base path's game folders and are therefore searched after
    // them.
    if (cdPath[0] && !FS_SameText(cdPath, basePath))
    {
        if (devDirs)
            FS_AddDevFolders(cdPath);
        FS_AddGameFolderWithLanguages(cdPath, gameName);
    }
    if (basePath[0])
    {
        char shared[FS_FOLDER_NAME_MAX];
        Com_FormatBuffer(shared, sizeof(shared), "%s_shared", gameName);
        FS_AddGameFolderWithLanguages(basePath, shared);
        FS_AddGameFolderWithLanguages(basePath, gameName);
        // Home comes after base, so a file below the home path hides one of the same name below
        // the base path.
        if (separateHome)
        {
            FS_AddGameFolderWithLanguages(homePath, shared);
            FS_AddGameFolderWithLanguages(homePath, gameName);
        }
    }
    bool mainGame = FS_SameText(gameName, "main");
    // A base game equal to the main folder is already on the path and is skipped.
    if (baseGame[0] && mainGame && !FS_SameText(baseGame, gameName))
    {
        if (cdPath[0])
            FS_AddGameFolderWithLanguages(cdPath, baseGame);
        if (basePath[0])
            FS_AddGameFolderWithLanguages(basePath, baseGame);
        if (separateHome)
            FS_AddGameFolderWithLanguages(homePath, baseGame);
    }
    if (game[0] && mainGame && !FS_SameText(game, gameName))
    {
        if (cdPath[0])
            FS_AddGameFolderWithLanguages(cdPath, game);
        // The mod folder goes in after "mods" and "usermaps", so it is searched before them and
        // remains the current game folder.
        FS_AddGameFolder(basePath, "mods", 0, 0);
        FS_AddGameFolder(basePath, "usermaps", 0, 0);
        FS_AddGameFolder(basePath, game, 0, 0);
        if (separateHome)
            FS_AddGameFolderWithLanguages(homePath, game);
    }

    FS_RegisterCommands();
    FS_PrintSearchPath(1);
    // Clears the mark so that FS_NeedRestart reacts to changes of fs_game made from here on.
    Dvar_ResetModifiedFlag(fs_gameDvar);
    Com_PrintToChannel(CON_CHANNEL_FILES, "----------------------\n");
    Com_PrintToChannel(CON_CHANNEL_FILES, "%d files in zqd files\n", fs_archiveEntryCount);
}

void FS_InitFilesystem()
{
    // These settings must be in place before FS_Startup, which builds the path from them.
    Com_ApplyStartupSets("fs_cdpath");
    Com_ApplyStartupSets("fs_basepath");
    Com_ApplyStartupSets("fs_homepath");
    Com_ApplyStartupSets("fs_game");
    Com_ApplyStartupSets("fs_copyfiles");
    Com_ApplyStartupSets("fs_restrict");
    Com_ApplyStartupSets("loc_language");
    Loc_RegisterDvars();
    FS_Startup("main");
    Loc_StartupStrings();
    Loc_Init();
    // Reading a known file proves that the folders are right. A missing file and an empty one both
    // end the start.
    if (FS_ReadFile("fileSysCheck.cfg", nullptr) < 1)
        Com_RaiseError(ERR_FATAL, "Couldn't load %s.  Make sure Ironmarch is run from the correct folder.",
                       "fileSysCheck.cfg");
    FS_StoreLastValid();
}

void FS_FreeSearchPath(SearchPathNode *list)
{
    while (list)
    {
        // The next pointer is taken first, because the node is freed below.
        SearchPathNode *next = list->next;
        if (list->archive)
        {
            // The reader is reached through the archive record, so it is closed before that record
            // is freed.
            Zip_Close(list->archive->reader);
            Z_FreeBlock(list->archive->entries);
            Z_FreeBlock(list->archive);
        }
        if (list->folder)
            Z_FreeBlock(list->folder);
        Z_FreeBlock(list);
        list = next;
    }
}

void FS_ShutdownSearchPath()
{
    Loc_ShutdownStrings();
    // Handles go first, so that none is left open on an archive whose reader is closed with the
    // search path.
    FS_CloseAllHandles();
    FS_FreeSearchPath(fs_searchPaths);
    fs_searchPaths = nullptr;
    FS_RemoveCommands();
}

void FS_Shutdown()
{
    FS_ShutdownSearchPath();
    FS_ClearReferencedList();
    FS_ClearPureList();
}

namespace
{
// The last folders that worked while a restart goes back to them.
char fs_revertedBase[FS_OS_PATH_SIZE];
// Separate copies are needed because fs_lastValidBase and fs_lastValidGame are emptied before the
// nested restart.
char fs_revertedGame[FS_OS_PATH_SIZE];

// reverted: this restart goes back to the last folders that worked
// (fs_reverted*), after the folders asked for could not give the default
// configuration.
void FS_RestartSearchPath(int32_t checksumFeed, bool reverted)
{
    Loc_ShutdownStrings();
    FS_CloseAllHandles();
    FS_FreeSearchPath(fs_searchPaths);
    fs_searchPaths = nullptr;
    FS_RemoveCommands();
    // FS_NeedRestart compares against this value, so storing it here keeps the same feed from
    // asking for another restart.
    fs_checksumFeed = checksumFeed;
    FS_ClearReferencedList();
    FS_Startup("main");
    Loc_StartupStrings();
    Loc_Init();

    // This file decides whether the folders asked for are usable, and a length below 1 covers a
    // missing and an empty one.
    if (FS_ReadFile("default_mp.cfg", nullptr) < 1)
    {
        // The folders that worked may have changed since (an archive of
        // theirs replaced by a damaged one): that ends the map, as a bad
        // game folder does, and they stay the ones to go back to.
        if (reverted)
        {
            // The stored folders were emptied before this nested run. They are put back before the
            // error, which leaves the function.
            I_CopyBounded(fs_lastValidBase, fs_revertedBase, sizeof(fs_lastValidBase));
            I_CopyBounded(fs_lastValidGame, fs_revertedGame, sizeof(fs_lastValidGame));
            Com_RaiseError(ERR_DROP, "Invalid game folder\n");
        }
        if (fs_lastValidBase[0])
        {
            // Drops the pure list, so that it cannot shut out the archives of the folders gone
            // back to.
            FS_SetPureList("", "");
            Dvar_AssignFromString(fs_basepath, fs_lastValidBase);
            Dvar_AssignFromString(fs_gameDvar, fs_lastValidGame);
            I_CopyBounded(fs_revertedBase, fs_lastValidBase, sizeof(fs_revertedBase));
            I_CopyBounded(fs_revertedGame, fs_lastValidGame, sizeof(fs_revertedGame));
            // The nested restart stores them again once its default configuration could be read.
            fs_lastValidBase[0] = 0;
            fs_lastValidGame[0] = 0;
            Dvar_AssignBool(fs_restrict, false);
            FS_RestartSearchPath(checksumFeed, true);
            // Reached when going back worked. The error is still raised, because the folders that
            // were asked for could not be used.
            Com_RaiseError(ERR_DROP, "Invalid game folder\n");
        }
        Com_RaiseError(ERR_FATAL, "Couldn't load %s.  Make sure Ironmarch is run from the correct folder.",
                       "default_mp.cfg");
    }

    // The configuration is run when the game folder differs from the last good one, unless safe
    // mode was asked for. The comparison must come before FS_StoreLastValid, which makes the two
    // equal.
    if (I_CompareCaseless(Dvar_GetString(fs_gameDvar), fs_lastValidGame) && !Com_CheckStartupSafeMode())
        Cbuf_AddText(0, Com_FormatTemp("exec %s\n", "config_mp.cfg"));
    FS_StoreLastValid();
}
}  // namespace

void FS_Restart(int32_t checksumFeed) { FS_RestartSearchPath(checksumFeed, false); }

bool FS_NeedRestart(int32_t checksumFeed)
{
    // While a server runs, neither a new game folder nor another feed brings a restart.
    if (Dvar_GetBool(com_svRunning))
        return false;
    // The null check covers a call made before the dvars are declared.
    return (fs_gameDvar && fs_gameDvar->modified) || checksumFeed != fs_checksumFeed;
}

// Returns true when a restart was made. That restart stores the feed and clears the modified mark,
// so a second call with the same feed does nothing.
bool FS_ConditionalRestart(int32_t checksumFeed)
{
    if (!FS_NeedRestart(checksumFeed))
        return false;
    FS_Restart(checksumFeed);
    return true;
}
