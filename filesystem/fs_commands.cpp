// File-system console commands that show the search path, list the files it
// offers and look files up.
#include "filesystem/fs_local.h"

#include "filesystem/loc.h"
#include "universal/cmd.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

namespace
{
// Storage handed to Cmd_AddCommand at registration. The nodes are static so that their addresses
// stay valid while the commands are registered.
CommandNode fs_pathCommand;
CommandNode fs_fullPathCommand;
CommandNode fs_touchFileCommand;
CommandNode fs_dirCommand;
CommandNode fs_fdirCommand;

// Leaves out the localized entries that lookups currently pass over, whereas fullpath shows those
// as well.
void FS_Path_f() { FS_PrintSearchPath(1); }

void FS_FullPath_f() { FS_PrintSearchPath(0); }

void FS_TouchFile_f()
{
    if (Cmd_ArgumentCount() != 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Usage: touchFile <file>\n");
        return;
    }
    // Looks the name up along the search path without taking a handle. The result is dropped, so
    // nothing is reported either way.
    FS_FileExists(Cmd_Argument(1));
}

void FS_Dir_f()
{
    int argc = Cmd_ArgumentCount();
    if (argc < 2 || argc > 3)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "usage: dir <directory> [extension]\n");
        return;
    }
    const char *folder = Cmd_Argument(1);
    // Without a second argument the extension is the empty string, never null.
    const char *extension = argc == 3 ? Cmd_Argument(2) : "";
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Directory of %s %s\n", folder, extension);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "---------------\n");
    int count = 0;
    char **list = FS_ListFilesByExtension(folder, extension, false, &count);
    for (int i = 0; i < count; i++)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", list[i]);
    FS_ReleaseFileList(list);
}

// Matches the filter against the whole search path with no folder or extension given. Arguments
// after the first are ignored.
void FS_Fdir_f()
{
    if (Cmd_ArgumentCount() < 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "usage: fdir <filter>\n");
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "example: fdir maps/mp/*.gsc\n");
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "---------------\n");
    int count = 0;
    char **list = FS_ListFilteredFiles(fs_searchPaths, "", "", Cmd_Argument(1), false, &count);
    FS_SortFileList(list, count);
    for (int i = 0; i < count; i++)
    {
        // Rewrites the string inside the list itself, which is why it happens before the release.
        // Sorting has already been done on the names as they were found.
        FS_NormalizeSlashes(list[i]);
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", list[i]);
    }
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%d files listed\n", count);
    FS_ReleaseFileList(list);
}
}  // namespace

void FS_PrintSearchPath(int activeOnly)
{
    Com_PrintToChannel(CON_CHANNEL_FILES, "Current language: %s\n", Loc_GetLanguageName(Loc_GetLanguage()));
    if (Dvar_GetBool(fs_ignoreLocalized))
        Com_PrintToChannel(CON_CHANNEL_FILES, "    localized assets are being ignored\n");
    Com_PrintToChannel(CON_CHANNEL_FILES, "Current search path:\n");
    for (const SearchPathNode *node = fs_searchPaths; node; node = node->next)
    {
        // Only localized nodes can be hidden; an unlocalized node is printed even in the active
        // view without asking FS_UseSearchPath.
        if (activeOnly && node->localized && !FS_UseSearchPath(node))
            continue;
        if (node->archive)
        {
            Com_PrintToChannel(CON_CHANNEL_FILES, "%s (%i files)\n", node->archive->osPath, node->archive->entryCount);
            if (node->localized)
                Com_PrintToChannel(CON_CHANNEL_FILES, "    localized assets zqd file for %s\n",
                                   Loc_GetLanguageName(node->language));
            // Without an active pure list the question has no answer, so neither line appears.
            if (FS_PureListActive())
                Com_PrintToChannel(CON_CHANNEL_FILES, FS_ChecksumOnPureList(node->archive->checksum)
                                                          ? "    on the pure list\n"
                                                          : "    not on the pure list\n");
        }
        else if (node->folder)
        {
            Com_PrintToChannel(CON_CHANNEL_FILES, "%s/%s\n", node->folder->path, node->folder->name);
            if (node->localized)
                Com_PrintToChannel(CON_CHANNEL_FILES, "    localized assets game folder for %s\n",
                                   Loc_GetLanguageName(node->language));
        }
    }
    Com_PrintToChannel(CON_CHANNEL_FILES, "\nFile Handles:\n");
    // Starts at 1 because handle 0 means "no file". A slot is in use exactly when its file pointer
    // is set.
    for (FileHandle handle = 1; handle < FS_HANDLE_SLOTS; handle++)
    {
        if (fs_handleSlots[handle].file)
            Com_PrintToChannel(CON_CHANNEL_FILES, "handle %i: %s\n", handle, fs_handleSlots[handle].name);
    }
}

// Names registered here have to match those in FS_RemoveCommands, since removal goes by name.
void FS_RegisterCommands()
{
    Cmd_AddCommand("path", FS_Path_f, &fs_pathCommand);
    Cmd_AddCommand("fullpath", FS_FullPath_f, &fs_fullPathCommand);
    Cmd_AddCommand("dir", FS_Dir_f, &fs_dirCommand);
    Cmd_AddCommand("fdir", FS_Fdir_f, &fs_fdirCommand);
    Cmd_AddCommand("touchFile", FS_TouchFile_f, &fs_touchFileCommand);
}

void FS_RemoveCommands()
{
    Cmd_DeleteCommand("path");
    Cmd_DeleteCommand("fullpath");
    Cmd_DeleteCommand("dir");
    Cmd_DeleteCommand("fdir");
    Cmd_DeleteCommand("touchFile");
}
