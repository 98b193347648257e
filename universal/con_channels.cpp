// Console channels: a table of 256 named channels and seven filters, one per
// output destination.  Channels are only ever added at the first free entry
// and removed all at once, so the open channels occupy a prefix of the table.
#include "universal/con_channels.h"

#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_memfile.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "filesystem/filesystem.h"

#include <cstring>

namespace
{
// Keeps the registry of console channels and decides which of them reach each output destination.
// Channels are opened by name into con_channels, and each destination has a bit set in con_filters
// with one bit per channel index. Pattern lists from dvars and console commands turn those bits on
// and off, and Con_IsChannelVisible reads them for a message. A pattern touches just the channels
// open at that moment, so channels must be opened before filters are applied. The same tables are
// written out as a console command line for the configuration and as records in a save game.
ConChannelEntry con_channels[CON_MAX_CHANNELS];
ConChannelFilter con_filters[CON_FILTER_COUNT];

// Order matters: Con_StartChannels opens these one after another in an emptied table, so a name's
// position here becomes its channel index. "dontfilter" gets 0, "error" 1 and "script" 24, and the
// CON_CHANNEL_ constants used as indices have to agree.
constexpr const char *CON_BUILTIN_NAMES[CON_BUILTIN_CHANNEL_COUNT] = {
    "dontfilter",   "error",        "gamenotify",   "boldgame",   "subtitle", "obituary", "logfile_only",
    "console_only", "gfx",          "sound",        "files",      "devgui",   "profile",  "ui",
    "client",       "server",       "system",       "playerweap", "ai",       "anim",     "physics",
    "fx",           "leaderboards", "parserscript", "script",
};

constexpr int CON_WINDOW_COUNT = 4;
// One default list per window; the empty last one leaves that window with no channels.
constexpr const char *CON_WINDOW_DEFAULTS[CON_WINDOW_COUNT] = {"gamenotify obituary", "boldgame", "subtitle", ""};
constexpr uint16_t CON_WINDOW_DVAR_FLAGS = DVAR_FLAG_ARCHIVE | DVAR_FLAG_SYSTEM_INFO | DVAR_FLAG_LATCHED;

// The names and descriptions of the window dvars must outlive the dvars.
char con_windowDvarNames[CON_WINDOW_COUNT][32];
char con_windowDvarDescriptions[CON_WINDOW_COUNT][128];

// Channel list pieces of this length or longer are refused.
constexpr int CON_MAX_LIST_PIECE = 256;

// Save-game channel names are 1 to 30 bytes.
constexpr int CON_SAVE_NAME_MAX = 30;

bool Con_IsValidIndex(int index) { return index >= 0 && index < CON_MAX_CHANNELS; }

// The upper bits of the channel pick a 32-bit word and the low five bits pick the bit in it:
// channel 37 is bit 5 of word 1. Neither index is checked here, so callers must pass a valid
// filter and channel.
bool Con_FilterHas(int filter, int channel) { return (con_filters[filter].bits[channel >> 5] >> (channel & 31)) & 1u; }

void Con_FilterSet(int filter, int channel, bool on)
{
    uint32_t mask = 1u << (channel & 31);
    if (on)
        con_filters[filter].bits[channel >> 5] |= mask;
    else
        con_filters[filter].bits[channel >> 5] &= ~mask;
}

// Empties one entry and removes it from every filter.
void Con_FreeEntry(int index)
{
    // Zeroing the name is what marks the entry free. The filter bits live outside the entry and
    // are cleared separately, otherwise the next channel given this index would inherit its
    // visibility.
    std::memset(&con_channels[index], 0, sizeof(con_channels[index]));
    for (int filter = 0; filter < CON_FILTER_COUNT; filter++)
        Con_FilterSet(filter, index, false);
}

void Con_PrintChannels(bool visibleOnly)
{
    // Starts at 1, so channel 0 is not listed. The list itself is printed to channel 0, which the
    // console shows whatever its filter says.
    for (int channel = 1; channel < CON_MAX_CHANNELS; channel++)
    {
        if (!con_channels[channel].name[0])
            continue;
        if (visibleOnly && !Con_FilterHas(CON_DEST_CONSOLE, channel))
            continue;
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", con_channels[channel].name);
    }
}

void Con_ChangeChannels_f(bool show)
{
    // The count includes the command name, so fewer than two means no channel was given. Each
    // further argument is applied as a pattern of its own.
    int count = Cmd_ArgumentCount();
    if (count < 2)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "USAGE: %s <channel>\n<channel> may include wildcards */?\n",
                           Cmd_Argument(0));
        return;
    }
    for (int i = 1; i < count; i++)
        Con_ApplyChannelList(CON_DEST_CONSOLE, Cmd_Argument(i), show);
    // The console filter is saved with the configuration: have it written again.
    dvar_modifiedFlags |= DVAR_FLAG_ARCHIVE;
}
}  // namespace

void Con_StartChannels()
{
    std::memset(con_channels, 0, sizeof(con_channels));
    for (const char *name : CON_BUILTIN_NAMES)
        Con_OpenChannel(name, false);
    // The built-in channels are all opened with script printing off; this one is then allowed.
    con_channels[CON_CHANNEL_SCRIPT].scriptMayPrint = 1;

    const DvarRecord *consoleFilter =
        Dvar_DeclareString("con_default_console_filter", "*", 0, "Default channel filter for the console destination.");
    // Applies to the channels open now. One opened later starts with its bits clear, hidden here
    // even though the default pattern was "*".
    Con_ApplyChannelList(CON_DEST_CONSOLE, consoleFilter->current.string, true);
    Con_ApplyChannelList(CON_DEST_STD, "std", true);
    Con_ApplyChannelList(CON_DEST_STD, "error", true);
    Con_ApplyChannelList(CON_DEST_ERROR, "error", true);

    Con_DeclareWindowFilterDvars();

    // Static, because the command system is handed the addresses of these nodes and they must
    // outlive this call.
    static CommandNode channelListNode, showChannelNode, hideChannelNode, visibleChannelListNode;
    Cmd_AddCommand("con_channellist", Con_ChannelList_f, &channelListNode);
    Cmd_AddCommand("con_showchannel", Con_ShowChannel_f, &showChannelNode);
    Cmd_AddCommand("con_hidechannel", Con_HideChannel_f, &hideChannelNode);
    Cmd_AddCommand("con_visiblechannellist", Con_VisibleChannelList_f, &visibleChannelListNode);
}

void Con_DeclareWindowFilterDvars()
{
    for (int window = 0; window < CON_WINDOW_COUNT; window++)
    {
        Com_FormatBuffer(con_windowDvarNames[window], sizeof(con_windowDvarNames[window]), "con_gameMsgWindow%dFilter",
                         window);
        Com_FormatBuffer(con_windowDvarDescriptions[window], sizeof(con_windowDvarDescriptions[window]),
                         "Space-separated list of console channels that should be displayed in game message window %d",
                         window);
        const DvarRecord *dvar = Dvar_DeclareString(con_windowDvarNames[window], CON_WINDOW_DEFAULTS[window],
                                                    CON_WINDOW_DVAR_FLAGS, con_windowDvarDescriptions[window]);
        // Uses the dvar's current value rather than the default, so a value already set for the
        // window is respected.
        Con_SetFilterFromList(CON_DEST_GAMEMSG_WINDOW0 + window, dvar->current.string);
    }
}

void Con_ClearChannels()
{
    for (int index = 0; index < CON_MAX_CHANNELS; index++)
        Con_FreeEntry(index);
}

// Opening a name that already exists, compared without case, succeeds but leaves its script
// permission as it was. False means a null or empty name, or a full table. A single pass is enough
// while open channels form a prefix: any duplicate is met before the first free entry.
bool Con_OpenChannel(const char *name, bool scriptMayPrint)
{
    if (!name || !name[0])
        return false;
    for (int index = 0; index < CON_MAX_CHANNELS; index++)
    {
        ConChannelEntry &entry = con_channels[index];
        if (entry.name[0])
        {
            if (!I_CompareCaselessN(name, entry.name, CON_CHANNEL_NAME_SIZE))
                return true;
            continue;
        }
        I_CopyBounded(entry.name, name, sizeof(entry.name));
        entry.scriptMayPrint = scriptMayPrint ? 1 : 0;
        return true;
    }
    return false;
}

// Matches the name without regard to case. On failure *indexOut is left untouched; indexOut may be
// null when just the existence matters.
bool Con_FindChannel(const char *name, int *indexOut)
{
    if (!name)
        return false;
    for (int index = 0; index < CON_MAX_CHANNELS; index++)
    {
        if (con_channels[index].name[0] && !I_CompareCaseless(name, con_channels[index].name))
        {
            if (indexOut)
                *indexOut = index;
            return true;
        }
    }
    return false;
}

bool Con_IsChannelOpen(int index) { return Con_IsValidIndex(index) && con_channels[index].name[0] != 0; }

bool Con_ChannelAllowsScript(int index) { return Con_IsChannelOpen(index) && con_channels[index].scriptMayPrint; }

bool Con_IsChannelVisible(int destination, int channel, int kind)
{
    if (!Con_IsChannelOpen(channel) || destination < 0 || destination >= CON_FILTER_COUNT)
        return false;
    if (destination == CON_DEST_STD)
    {
        // Refused before any filter bit or message kind is looked at, so these three channels do
        // not reach this destination even when the console shows them.
        if (channel == CON_CHANNEL_GAMENOTIFY || channel == CON_CHANNEL_BOLDGAME || channel == CON_CHANNEL_SUBTITLE)
            return false;
        // From here on the console's filter answers for this destination too, so hiding a channel
        // on the console hides it here as well.
        destination = CON_DEST_CONSOLE;
    }
    if (destination == CON_DEST_CONSOLE && channel == CON_CHANNEL_DONTFILTER)
        return true;
    if (Con_FilterHas(destination, channel))
        return true;
    // The message kind sits in bits 5 to 9: a kind of 0x40 gives 2 and 0x60 gives 3. For those two
    // values a message on a hidden channel still passes if the destination shows the error
    // channel.
    int messageKind = (kind >> 5) & 31;
    if (messageKind == 2 || messageKind == 3)
        return Con_FilterHas(destination, CON_CHANNEL_ERROR);
    return false;
}

void Con_ApplyChannelList(int filter, const char *pattern, bool show)
{
    if (filter < 0 || filter >= CON_FILTER_COUNT || !pattern)
        return;
    bool changed = false;
    // Channel 0 is skipped, so no pattern, not even "*", changes its bit.
    for (int channel = 1; channel < CON_MAX_CHANNELS; channel++)
    {
        const char *name = con_channels[channel].name;
        // A comparison result of 0 means the name matches the pattern.
        if (!name[0] || I_CompareWildcard(pattern, name) != 0)
            continue;
        bool visible = Con_FilterHas(filter, channel);
        if (show && !visible)
        {
            Con_FilterSet(filter, channel, true);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Adding channel: %s\n", name);
            changed = true;
        }
        else if (!show && visible)
        {
            Con_FilterSet(filter, channel, false);
            Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "Hiding channel: %s\n", name);
            changed = true;
        }
    }
    if (!changed)
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "No channels added or hidden\n");
}

// Replaces the filter's contents: everything is hidden first, then each piece is shown. A null or
// empty list therefore leaves the filter with no channels from 1 up. Pieces are separated by
// spaces or commas and may hold wildcards; "gamenotify obituary" gives two pieces of 10 and 8
// characters.
void Con_SetFilterFromList(int filter, const char *list)
{
    Con_ApplyChannelList(filter, "*", false);
    if (!list)
        return;
    const char *cursor = list;
    while (*cursor)
    {
        while (*cursor == ' ' || *cursor == ',')
            cursor++;
        const char *start = cursor;
        while (*cursor && *cursor != ' ' && *cursor != ',')
            cursor++;
        int length = static_cast<int>(cursor - start);
        // Happens when the list ends in separators; the cursor is then at the terminator and the
        // loop ends.
        if (!length)
            continue;
        // At most 255 characters pass, which leaves the last byte of piece for the terminator.
        if (length >= CON_MAX_LIST_PIECE)
            Com_RaiseError(ERR_DROP, "Channel name too long in specified list: \"%s\"\n", list);
        char piece[CON_MAX_LIST_PIECE];
        std::memcpy(piece, start, static_cast<size_t>(length));
        piece[length] = 0;
        Con_ApplyChannelList(filter, piece, true);
    }
}

void Con_WriteVisibleChannels(FileHandle file)
{
    // Hiding everything first makes the line restore the filter exactly when run, rather than add
    // to what is already shown.
    FS_FormatToFile(file, "con_hidechannel *; con_showchannel");
    for (int channel = 0; channel < CON_MAX_CHANNELS; channel++)
    {
        if (!con_channels[channel].name[0])
            continue;
        // Channel 0 is written regardless of its bit, so con_showchannel gets an argument even
        // when all other channels are hidden.
        if (channel == CON_CHANNEL_DONTFILTER || Con_FilterHas(CON_DEST_CONSOLE, channel))
            FS_FormatToFile(file, " %s", con_channels[channel].name);
    }
    FS_FormatToFile(file, "\n");
}

void Con_ChannelList_f() { Con_PrintChannels(false); }

void Con_VisibleChannelList_f() { Con_PrintChannels(true); }

void Con_ShowChannel_f() { Con_ChangeChannels_f(true); }

void Con_HideChannel_f() { Con_ChangeChannels_f(false); }

// Layout: the number of open channels, then for each its index, name length and name bytes without
// a terminator. Con_ReadChannelsFromSave depends on this order and these sizes. Filter bits and
// script permission are not saved.
void Con_WriteChannelsToSave(MemFile *file)
{
    int32_t count = 0;
    for (int channel = 0; channel < CON_MAX_CHANNELS; channel++)
        count += con_channels[channel].name[0] ? 1 : 0;
    MemFile_WriteData(file, sizeof(count), &count);
    for (int32_t channel = 0; channel < CON_MAX_CHANNELS; channel++)
    {
        if (!con_channels[channel].name[0])
            continue;
        const int32_t length = static_cast<int32_t>(std::strlen(con_channels[channel].name));
        MemFile_WriteData(file, sizeof(channel), &channel);
        MemFile_WriteData(file, sizeof(length), &length);
        MemFile_WriteData(file, length, con_channels[channel].name);
    }
}

void Con_ReadChannelsFromSave(MemFile *file)
{
    int32_t count = 0;
    MemFile_ReadData(file, sizeof(count), &count);
    for (int32_t record = 0; record < count && !file->failed; record++)
    {
        int32_t index = 0;
        int32_t length = 0;
        MemFile_ReadData(file, sizeof(index), &index);
        MemFile_ReadData(file, sizeof(length), &length);
        // Both values come from the save and are checked before they serve as a table index and as
        // the number of bytes to read into name.
        if (!Con_IsValidIndex(index) || length <= 0 || length > CON_SAVE_NAME_MAX)
            Com_RaiseError(ERR_DROP, "GAME_ERR_SAVEGAME_BAD");
        // The zero fill supplies the terminator that the save leaves out.
        char name[CON_CHANNEL_NAME_SIZE] = {};
        MemFile_ReadData(file, length, name);
        if (file->failed)
            return;
        // An entry that already has this name keeps its filter bits and script permission. With
        // any other name the entry is emptied first, so the restored channel starts hidden in
        // every filter and closed to scripts. Open channels the save doesn't mention are left
        // alone.
        if (!I_CompareCaseless(con_channels[index].name, name))
            continue;
        Con_FreeEntry(index);
        I_CopyBounded(con_channels[index].name, name, sizeof(con_channels[index].name));
    }
}
