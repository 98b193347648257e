// Entry points of client, interface, sound and renderer code that a
// dedicated server compiles out; they answer fixed values.  The callers in
// other subsystems rely on these answers (noted on each).
#pragma once

#include "universal/base.h"

// Start-up and the game-module start call this around their set-up steps.
void Com_SyncHook();
// The start of a timed scope; there is no profiler in this server.
void Com_ProfileMark(uint32_t colour, const char *label);

// Effects: the client's effect and element hooks do nothing, and marks are
// never active, so the mark routines return at once.
void FX_ClientEffectHook();
void FX_ClientElemHook();
int FX_ClientMarksActive();

// Called right before a script error is raised; the error follows anyway.
void Scr_DebuggerErrorHook();

// The shell-shock files know only their built-in sound channels: no client
// channels exist.
int BG_ClientChannelCount();
const char *BG_ClientChannelName();

// The zone loader's sound-asset hooks.
void DB_SoundAssetLoadedHook();
void DB_SoundAssetReleasedHook(void *aliasData);

// The path-network set-up calls this just before a path-building run exits.
void Path_BeforeExitHook();

// --- Console line history -----------------------------------------------------
// Kept for the client console; nothing on the server feeds it.

constexpr int CON_HISTORY_LINES = 32;
constexpr int CON_HISTORY_LINE_SIZE = 280;

// One console edit line.
struct ConsoleEditLine
{
    char text[CON_HISTORY_LINE_SIZE];
};
static_assert(sizeof(ConsoleEditLine) == 280);

// Adds a line as the newest entry (the oldest of 32 is dropped) and stops
// browsing.
void Con_HistoryAdd(const ConsoleEditLine *line);
// One entry older than the current one, or null at the oldest.
const ConsoleEditLine *Con_HistoryOlder();
// One entry newer, or null when browsing ends.
const ConsoleEditLine *Con_HistoryNewer();
// Empties the history.
void Con_HistoryClear();
