/*
 * Supplies hooks that do nothing or return fixed values, and keeps a newest-first list of console
 * lines. Adding a line shifts the array and resets the browse position, which the older and newer
 * steps then move between -1 and the last filled entry. These functions share file-level state and
 * take no lock.
 */
#include "universal/com_compiledout.h"

#include <cstring>

void Com_SyncHook() {}

void Com_ProfileMark(uint32_t, const char *) {}

void FX_ClientEffectHook() {}

void FX_ClientElemHook() {}

int FX_ClientMarksActive() { return 0; }

void Scr_DebuggerErrorHook() {}

int BG_ClientChannelCount() { return 0; }

const char *BG_ClientChannelName() { return ""; }

void DB_SoundAssetLoadedHook() {}

void DB_SoundAssetReleasedHook(void *) {}

void Path_BeforeExitHook() {}

// --- Console line history -----------------------------------------------------

namespace
{
ConsoleEditLine con_history[CON_HISTORY_LINES];
int con_historyCount;
int con_historyPosition = -1;  // -1: not browsing
}  // namespace

void Con_HistoryAdd(const ConsoleEditLine *line)
{
    // The ranges overlap, so this needs memmove; entry 31 is overwritten by entry 30.
    memmove(&con_history[1], &con_history[0], sizeof(ConsoleEditLine) * (CON_HISTORY_LINES - 1));
    con_history[0] = *line;
    if (con_historyCount < CON_HISTORY_LINES)
        con_historyCount++;
    con_historyPosition = -1;
}

const ConsoleEditLine *Con_HistoryOlder()
{
    if (con_historyPosition + 1 >= con_historyCount)
        return nullptr;
    con_historyPosition++;
    return &con_history[con_historyPosition];
}

const ConsoleEditLine *Con_HistoryNewer()
{
    // From 0 this steps to -1 and returns null; further calls stay there.
    if (con_historyPosition >= 0)
        con_historyPosition--;
    if (con_historyPosition == -1)
        return nullptr;
    return &con_history[con_historyPosition];
}

void Con_HistoryClear()
{
    memset(con_history, 0, sizeof(con_history));
    con_historyCount = 0;
    con_historyPosition = -1;
}
