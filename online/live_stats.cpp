// The statistics accessors, the statistics dvars and the console commands
// statGet, uploadStats, readStats and prestigeReset.
#include "online/live_local.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_text.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/dvar.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr int STATS_BLOCK_BYTE_START = 4;
constexpr int STATS_BLOCK_WORD_START = STATS_BLOCK_BYTE_START + LIVE_STATS_BYTE_STAT_COUNT;
constexpr const char *STATS_NAME_TABLE = "mp/playerStatsTable.csv";
constexpr const char *const STATS_NAMES[LIVE_STAT_NAME_COUNT] = {"RANKXP", "PLEVEL", "BLOB_REV_NUM", "WEBTOKEN_1"};

const DvarRecord *stat_version;
const DvarRecord *stats_version_check;
const DvarRecord *stats_backup;

CommandNode stats_statGetNode;
CommandNode stats_uploadStatsNode;
CommandNode stats_readStatsNode;
CommandNode stats_prestigeResetNode;

bool Stats_ValidIndex(int index) { return index >= 0 && index <= LIVE_STATS_LAST_INDEX; }

uint8_t *Stats_WordAt(int index)
{
    return LiveStorage_GetStatsBlock() + STATS_BLOCK_WORD_START + 4 * (index - LIVE_STATS_BYTE_STAT_COUNT);
}

// Stores the value; true when the block changed.  Indices outside the block
// store nothing; a byte statistic above 255 is refused.
bool Stats_Store(int index, int value)
{
    if (!Stats_ValidIndex(index))
        return false;
    uint8_t *block = LiveStorage_GetStatsBlock();
    if (index < LIVE_STATS_BYTE_STAT_COUNT)
    {
        if (static_cast<uint32_t>(value) > 255)
            Com_RaiseError(ERR_SERVERDISCONNECT, "Trying to set index %i (which is a byte value) to invalid value %i",
                           index, value);
        if (block[STATS_BLOCK_BYTE_START + index] == static_cast<uint8_t>(value))
            return false;
        block[STATS_BLOCK_BYTE_START + index] = static_cast<uint8_t>(value);
        return true;
    }
    int32_t stored;
    std::memcpy(&stored, Stats_WordAt(index), 4);
    if (stored == value)
        return false;
    std::memcpy(Stats_WordAt(index), &value, 4);
    return true;
}

int Stats_IndexOfName(int name)
{
    if (name < 0 || name >= LIVE_STAT_NAME_COUNT)
        return -1;
    StringTable *table = nullptr;
    StringTable_LoadByName(STATS_NAME_TABLE, &table);
    if (!table)
        return 0;
    // A number past the int range is held at its end, not wrapped.
    const long long index = std::strtoll(StringTable_LookupValue(table, 1, STATS_NAMES[name], 0), nullptr, 10);
    return static_cast<int>(std::clamp<long long>(index, INT_MIN, INT_MAX));
}

// The statistic index the name's index and the offset add up to.  The
// table comes with the content and may give any number: a sum outside the
// block is held to the nearest index past its end (before 0: -1), which the
// accessors take as no statistic, as they take any index outside the block.
int Stats_IndexOfNameAt(int index, int offset)
{
    const int64_t at = static_cast<int64_t>(index) + offset;
    if (at < 0)
        return -1;
    return at > LIVE_STATS_LAST_INDEX ? LIVE_STATS_LAST_INDEX + 1 : static_cast<int>(at);
}

void Stats_StatGet_f()
{
    if (Cmd_ArgumentCount() < 2)
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "statget usage: statget <index>\n");
        return;
    }
    const int index = std::atoi(Cmd_Argument(1));
    if (!Stats_ValidIndex(index))
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SERVER, "statget: index %i is outside 0 to %i\n", index,
                                LIVE_STATS_LAST_INDEX);
        return;
    }
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Stat %i: %i\n", index, LiveStorage_GetStat(index));
}

void Stats_UploadStats_f() { LiveStorage_WriteStats(); }

void Stats_ReadStats_f() { LiveStorage_ReadStatsAndClasses(0); }
}  // namespace

int LiveStorage_StatVersion() { return Dvar_GetInt(stat_version); }
bool LiveStorage_StatsVersionCheck() { return Dvar_GetBool(stats_version_check); }
bool LiveStorage_StatsBackup() { return Dvar_GetBool(stats_backup); }

void LiveStorage_RegisterCommands()
{
    LiveStorage_ClearStatsBuffer();
    Cmd_AddCommand("statGet", Stats_StatGet_f, &stats_statGetNode);
    Cmd_AddCommand("uploadStats", Stats_UploadStats_f, &stats_uploadStatsNode);
    Cmd_AddCommand("readStats", Stats_ReadStats_f, &stats_readStatsNode);
    Cmd_AddCommand("prestigeReset", LiveStats_PrestigeReset_f, &stats_prestigeResetNode);
    stat_version = Dvar_DeclareInt("stat_version", 10, 0, 255, DVAR_FLAG_NONE, "Stats version number");
    stats_version_check =
        Dvar_DeclareBool("stats_version_check", false, DVAR_FLAG_NONE, "Reset stats if version numbers do not match");
    stats_backup = Dvar_DeclareBool("stats_backup", true, DVAR_FLAG_ARCHIVE,
                                    "Backup stats file every time the stats file is saved");
    LiveStorage_EmptyStatsOwner();
}

int LiveStorage_GetStat(int index)
{
    if (!LiveStorage_StatsObtained() || !Stats_ValidIndex(index))
        return 0;
    const uint8_t *block = LiveStorage_GetStatsBlock();
    if (index < LIVE_STATS_BYTE_STAT_COUNT)
        return block[STATS_BLOCK_BYTE_START + index];
    int32_t value;
    std::memcpy(&value, Stats_WordAt(index), 4);
    return value;
}

int LiveStorage_GetStatRaw(int index) { return LiveStorage_GetStat(index); }

void LiveStorage_SetStat(int index, int value)
{
    if (!LiveStorage_StatsObtained())
    {
        Com_PrintToChannel(CON_CHANNEL_CLIENT, "Tried to set stat index %i before we have obtained player stats\n",
                           index);
        return;
    }
    if (Stats_Store(index, value))
        LiveStorage_SetStatsDirty();
}

void LiveStorage_SetStatIfChanged(int index, int value)
{
    // Indices outside the block are refused whole: nothing is stored and the
    // block does not turn dirty.
    if (!Stats_ValidIndex(index) || LiveStorage_GetStat(index) == value)
        return;
    if (!LiveStorage_StatsObtained())
        Com_PrintToChannel(CON_CHANNEL_CLIENT, "Tried to set stat index %i before we have obtained player stats\n",
                           index);
    else
        Stats_Store(index, value);
    LiveStorage_SetStatsDirty();
}

int LiveStorage_GetStatByName(int name, int offset)
{
    const int index = Stats_IndexOfName(name);
    return index < 0 ? 0 : LiveStorage_GetStat(Stats_IndexOfNameAt(index, offset));
}

void LiveStorage_SetStatByName(int name, int value, int offset)
{
    const int index = Stats_IndexOfName(name);
    if (index >= 0)
        LiveStorage_SetStat(Stats_IndexOfNameAt(index, offset), value);
}
