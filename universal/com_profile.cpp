// Player profiles: the active profile, its configuration, and selecting,
// creating and deleting profiles.
#include "universal/com_profile.h"

#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_parse.h"
#include "universal/com_print.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_services.h"
#include "filesystem/filesystem.h"
#include "online/online.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

const DvarRecord *com_playerProfile;

namespace
{
constexpr int PROFILE_NAME_SIZE = 128;
constexpr int PROFILE_PATH_SIZE = 128;
constexpr int PROFILE_DVAR_TEXT_SIZE = 256;
constexpr const char *PROFILE_ACTIVE_FILE = "profiles/active.txt";
constexpr const char *PROFILE_CONFIG_FILE = "config_mp.cfg";
constexpr const char *PROFILE_PLAYERS_FOLDER = "players";
constexpr uint16_t PROFILE_CHOSEN_FLAGS = 0x0200;

// The active profile's folder as the file system spells it.  The dvar keeps
// the name as it was given ("profiles/active.txt", a selection), which may
// differ in letter case; paths are built from the folder's own spelling so
// that they name the folder that exists.
char com_profileFolder[PROFILE_NAME_SIZE];

const char *Com_ActiveProfileName() { return Dvar_GetString(com_playerProfile); }

// The folder of the active profile: the spelling found when it was activated,
// as long as the dvar still names that profile.
const char *Com_ActiveProfileFolder()
{
    const char *name = Com_ActiveProfileName();
    return I_CompareCaseless(com_profileFolder, name) ? name : com_profileFolder;
}

// Makes the profile active under the name given, its paths built from the
// folder's spelling.
void Com_ActivateProfile(const char *name, const char *folder)
{
    I_CopyBounded(com_profileFolder, folder, sizeof(com_profileFolder));
    Dvar_AssignFromString(com_playerProfile, name);
}

int Com_BuildProfilePathV(char *buf, int size, const char *name, const char *fmt, va_list args)
{
    if (size <= 0)
        return size;
    const int prefix = Com_FormatBuffer(buf, size, "profiles/%s/", name);
    if (prefix < 0 || prefix >= size)
        return size;
    const int rest = std::vsnprintf(buf + prefix, static_cast<size_t>(size - prefix), fmt, args);
    buf[size - 1] = 0;
    if (rest < 0 || prefix + rest >= size)
        return size;
    return prefix + rest;
}

// The OS path of a profile folder below the home path's "players" folder:
// profiles are made and removed only there (the search path also finds
// profiles that an installation ships below the base path).
void Com_ProfileOSPath(const char *name, char *osPath)
{
    char relative[FS_OS_PATH_SIZE];
    Com_BuildNamedProfilePath(relative, sizeof(relative), name, "%s", "");
    FS_BuildOSPathChecked(Dvar_GetString(fs_homepath), PROFILE_PLAYERS_FOLDER, relative, osPath);
}

bool Com_FolderExists(const char *osPath)
{
    struct stat info;
    return stat(osPath, &info) == 0 && S_ISDIR(info.st_mode);
}

bool Com_CreateProfileFolder(const char *name, bool existingIsSuccess)
{
    if (!Com_IsSafeProfileName(name))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Refusing profile name '%s'\n", name);
        return false;
    }
    if (name[0] && Com_ProfileExists(name))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Profile '%s' already exists\n", name);
        return existingIsSuccess;
    }
    char osPath[FS_OS_PATH_SIZE];
    Com_ProfileOSPath(name, osPath);
    if (FS_MakeParentDirs(osPath) == 0)
        return true;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unable to create new profile path: %s\n", osPath);
    return false;
}
}  // namespace

namespace
{
// The profile folder whose name equals name ignoring letter case, copied in
// the folder's own spelling (every path is built from that spelling: a name
// typed in another case must not make a second folder); false when none.
bool Com_FindProfileFolder(const char *name, char *folder, int size)
{
    int count = 0;
    char **folders = FS_ListFilesByExtension("profiles", "/", true, &count);
    bool found = false;
    for (int i = 0; i < count && !found; i++)
    {
        if (!I_CompareCaseless(folders[i], name))
        {
            found = true;
            if (folder)
                I_CopyBounded(folder, folders[i], size);
        }
    }
    FS_ReleaseFileList(folders);
    return found;
}
}  // namespace

bool Com_ProfileExists(const char *name) { return Com_FindProfileFolder(name, nullptr, 0); }

void Com_ProfileStartup(int commandBuffer)
{
    const DvarRecord *chosen = Dvar_DeclareInt("ui_playerProfileAlreadyChosen", 0, 0, 1, PROFILE_CHOSEN_FLAGS,
                                               "true if player profile has been selected.");
    DvarValueSlot resetValue{};
    resetValue.integer = 1;
    Dvar_SetResetValue(chosen, resetValue);
    com_playerProfile = Dvar_DeclareString("com_playerProfile", "", DVAR_FLAG_READ_ONLY, "Player profile");

    char name[PROFILE_NAME_SIZE] = {};
    void *buffer = nullptr;
    if (FS_ReadFile(PROFILE_ACTIVE_FILE, &buffer) >= 0 && buffer)
    {
        Com_BeginParseSession(PROFILE_ACTIVE_FILE);
        const char *cursor = static_cast<const char *>(buffer);
        I_CopyBounded(name, Com_ReadToken(&cursor), sizeof(name));
        Com_EndParseSession();
        FS_FreeFileBuffer(buffer);
    }

    char folder[PROFILE_NAME_SIZE];
    if (name[0] && Com_FindProfileFolder(name, folder, sizeof(folder)))
    {
        Com_ActivateProfile(name, folder);
        char configPath[PROFILE_PATH_SIZE];
        Com_BuildProfilePath(configPath, sizeof(configPath), "%s", PROFILE_CONFIG_FILE);
        Com_ExecStartupConfigs(commandBuffer, configPath);
        LiveStorage_ClearStatsBuffer();
        return;
    }
    Com_ExecStartupConfigs(commandBuffer, nullptr);
}

bool Com_HasPlayerProfile() { return Com_ActiveProfileName()[0] != 0; }

bool Com_IsSafeProfileName(const char *name)
{
    return name && name[0] && !std::strstr(name, "..") && !std::strpbrk(name, "/\\:");
}

int Com_BuildProfilePath(char *buf, int size, const char *fmt, ...)
{
    if (!Com_HasPlayerProfile())
        Com_RaiseError(ERR_FATAL, "Tried to use a player profile before it was set.  This is probably a menu bug.\n");
    va_list args;
    va_start(args, fmt);
    const int result = Com_BuildProfilePathV(buf, size, Com_ActiveProfileFolder(), fmt, args);
    va_end(args);
    return result;
}

int Com_BuildNamedProfilePath(char *buf, int size, const char *name, const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    const int result = Com_BuildProfilePathV(buf, size, name, fmt, args);
    va_end(args);
    return result;
}

void Com_SelectProfile(int commandBuffer, const char *name)
{
    if (!I_CompareCaseless(name, Com_ActiveProfileName()))
        return;
    char chosen[PROFILE_NAME_SIZE];
    if (!name[0] || !Com_FindProfileFolder(name, chosen, sizeof(chosen)))
        return;

    char given[PROFILE_NAME_SIZE];
    I_CopyBounded(given, name, sizeof(given));
    FS_WriteFileToDir(PROFILE_ACTIVE_FILE, PROFILE_PLAYERS_FOLDER, given, static_cast<int>(std::strlen(given)));
    Cmd_ExecuteLine("disconnect");
    Dvar_ResetFlagged(0xFFFFFFFFu, DVAR_SOURCE_CONSOLE);

    Com_ActivateProfile(given, chosen);
    char configPath[PROFILE_PATH_SIZE];
    Com_BuildProfilePath(configPath, sizeof(configPath), "%s", PROFILE_CONFIG_FILE);
    Com_ExecStartupConfigs(commandBuffer, configPath);

    LiveStorage_ClearStatsBuffer();
    LiveStorage_ReadStatsAndClasses(0);
    if (Dvar_AnyDiffersFromReset())
        Cbuf_AddText(commandBuffer, "vid_restart\n");
}

bool Com_CreateProfile(const char *name) { return Com_CreateProfileFolder(name, true); }

bool Com_CreateNewProfile(const char *name) { return Com_CreateProfileFolder(name, false); }

bool Com_DeleteProfile(const char *name)
{
    char folder[PROFILE_NAME_SIZE];
    if (!name[0] || !Com_FindProfileFolder(name, folder, sizeof(folder)))
        return false;
    char osPath[FS_OS_PATH_SIZE];
    Com_ProfileOSPath(folder, osPath);
    Sys_RemoveDirectoryTree(osPath);
    if (Com_FolderExists(osPath))
        return false;
    if (com_playerProfile && !I_CompareCaseless(name, Com_ActiveProfileName()))
        Dvar_AssignFromString(com_playerProfile, "");
    return true;
}

void Com_ReplaceInDvarString(const char *dvarName, const char *pattern, const char *replacement)
{
    const char *text = Dvar_LookupString(dvarName);  // by name: the caller names the dvar
    if (!text || !text[0])
        return;
    const char *found = std::strstr(text, pattern);
    if (!found)
        return;
    const size_t before = static_cast<size_t>(found - text);
    const size_t patternLength = std::strlen(pattern);
    const size_t replacementLength = std::strlen(replacement);
    const size_t after = std::strlen(found + patternLength);
    if (before + replacementLength + after >= PROFILE_DVAR_TEXT_SIZE)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Replacing '%s' in dvar '%s' would exceed %i characters\n",
                                  pattern, dvarName, PROFILE_DVAR_TEXT_SIZE - 1);
        return;
    }
    char result[PROFILE_DVAR_TEXT_SIZE];
    std::memcpy(result, text, before);
    std::memcpy(result + before, replacement, replacementLength);
    std::memcpy(result + before + replacementLength, found + patternLength, after + 1);
    Dvar_AssignStringByName(dvarName, result);
}
