// Console channels: the named origins of printed lines and the per-destination
// filters that decide which channels a destination shows.
#pragma once

#include "universal/base.h"

// The fixed channels, opened in this order at start-up.
enum ConChannel : int32_t
{
    CON_CHANNEL_DONTFILTER = 0,
    CON_CHANNEL_ERROR = 1,
    CON_CHANNEL_GAMENOTIFY = 2,
    CON_CHANNEL_BOLDGAME = 3,
    CON_CHANNEL_SUBTITLE = 4,
    CON_CHANNEL_OBITUARY = 5,
    CON_CHANNEL_LOGFILEONLY = 6,
    CON_CHANNEL_CONSOLEONLY = 7,
    CON_CHANNEL_GFX = 8,
    CON_CHANNEL_SOUND = 9,
    CON_CHANNEL_FILES = 10,
    CON_CHANNEL_DEVGUI = 11,
    CON_CHANNEL_PROFILE = 12,
    CON_CHANNEL_UI = 13,
    CON_CHANNEL_CLIENT = 14,
    CON_CHANNEL_SERVER = 15,
    CON_CHANNEL_SYSTEM = 16,
    CON_CHANNEL_PLAYERWEAP = 17,
    CON_CHANNEL_AI = 18,
    CON_CHANNEL_ANIM = 19,
    CON_CHANNEL_PHYS = 20,
    CON_CHANNEL_FX = 21,
    CON_CHANNEL_LEADERBOARDS = 22,
    CON_CHANNEL_PARSERSCRIPT = 23,
    CON_CHANNEL_SCRIPT = 24,
    CON_BUILTIN_CHANNEL_COUNT = 25,
};

constexpr int CON_MAX_CHANNELS = 256;
constexpr int CON_CHANNEL_NAME_SIZE = 32;  // 31 characters and the terminator
constexpr int CON_FILTER_COUNT = 7;

// Filters, one per output destination.
enum ConDestination : int32_t
{
    CON_DEST_CONSOLE = 0,  // the terminal while com_filter_output is set
    CON_DEST_STD = 1,
    CON_DEST_ERROR = 2,
    CON_DEST_GAMEMSG_WINDOW0 = 3,  // windows 0 to 3 are 3 to 6
};

struct ConChannelEntry
{
    char name[CON_CHANNEL_NAME_SIZE];  // empty: free entry
    uint8_t scriptMayPrint;
};

struct ConChannelFilter
{
    uint32_t bits[CON_MAX_CHANNELS / 32];
};

void Con_StartChannels();
void Con_ClearChannels();

// Finds the channel by name or adds it at the first free entry; false when
// every entry is in use.
bool Con_OpenChannel(const char *name, bool scriptMayPrint);
bool Con_FindChannel(const char *name, int *indexOut);
bool Con_IsChannelOpen(int index);
bool Con_ChannelAllowsScript(int index);

// kind: a word whose bits 5 to 9 hold the message kind (0 for plain prints).
bool Con_IsChannelVisible(int destination, int channel, int kind);

void Con_ApplyChannelList(int filter, const char *pattern, bool show);
void Con_SetFilterFromList(int filter, const char *list);
void Con_DeclareWindowFilterDvars();

// Writes the console filter as a command line that restores it.
void Con_WriteVisibleChannels(FileHandle file);

// The channel names of a save game: the number of open channels, then per
// channel its index, the length of its name and the name's bytes.  Reading
// replaces each saved entry whose name differs (a drop error
// "GAME_ERR_SAVEGAME_BAD" for an index above 255 or a length of 0 or above
// 30).
struct MemFile;
void Con_WriteChannelsToSave(MemFile *file);
void Con_ReadChannelsFromSave(MemFile *file);

void Con_ChannelList_f();
void Con_VisibleChannelList_f();
void Con_ShowChannel_f();
void Con_HideChannel_f();
