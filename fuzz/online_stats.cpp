// The statistics file "mpdata" and its backup "mpdatabk0000" of the player
// profile, read as a map start (or `readStats`) reads them.  An input is a
// statistics block that the target writes as the server writes it (file and
// backup, for the base game or for the mod "mods/fuzz"), then damages as the
// first bytes say, then reads back, and reads statistics from what loaded:
//   byte 0, bits 0-1  what becomes of the main file: 0 kept, 1 cut to the
//                     length bytes 2-3 give, 2 one byte changed (position
//                     bytes 2-3, value byte 4), 3 written for another owner;
//           bits 2-3  the same for the backup (4: removed, with bit 4);
//           bit 4     the backup is removed;
//           bit 5     the block is read for the mod "mods/fuzz";
//           bit 6     stats_version_check is set;
//           bit 7     the main file is the rest of the input as it is on
//                     disk (no block is written);
//   byte 1            the version stat_version expects;
//   bytes 2-4         the damage's position and value;
//   the rest          the block (8192 bytes, the rest zero).
#include "fuzz/fuzz.h"
#include "fuzz/online_profile.h"
#include "online/live_local.h"
#include "online/online.h"
#include "tests/support/server_process.h"
#include "universal/cmd.h"
#include "universal/com_error.h"
#include "universal/com_profile.h"
#include "universal/dvar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
FuzzFolders fuzz_folders;

void Prepare()
{
    if (!fuzz_folders.home.empty())
        return;
    fuzz_folders = Fuzz_StartModFileSystem("fuzzstats");
    FuzzOnline_StartProfile(true);
    Rank_SetTableForTest(nullptr);
}

std::string ReadFile(const std::string &path)
{
    std::string bytes;
    if (FILE *file = std::fopen(path.c_str(), "rb"))
    {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
            bytes.append(chunk, got);
        std::fclose(file);
    }
    return bytes;
}

// Damages a written file as the two bits say.
void Damage(const std::string &path, int how, const uint8_t *at, const uint8_t *block)
{
    const size_t position = static_cast<size_t>(at[0] | at[1] << 8);
    std::string bytes = ReadFile(path);
    switch (how)
    {
    case 1:
        bytes.resize(std::min(bytes.size(), position));
        break;
    case 2:
        if (!bytes.empty())
            bytes[position % bytes.size()] = static_cast<char>(at[2]);
        break;
    case 3: {
        bytes.assign(LIVE_STATS_FILE_SIZE, '\0');
        LiveStorage_EncodeStatsFile(reinterpret_cast<uint8_t *>(&bytes[0]), block, "mods/other", 7);
        break;
    }
    default:
        return;
    }
    Fuzz_WriteFile(path, bytes.data(), bytes.size());
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    if (size < 5)
        return;
    const uint8_t flags = data[0];
    const char *owner = flags & 0x20 ? "mods/fuzz" : "";
    const std::string folder =
        fuzz_folders.home + "/players/profiles/Fuzzer/" + (owner[0] ? std::string(owner) + "/" : std::string());
    const std::string mainPath = folder + "mpdata", backupPath = folder + "mpdatabk0000";
    std::remove(mainPath.c_str());
    std::remove(backupPath.c_str());
    Dvar_AssignBoolByName("stats_version_check", (flags & 0x40) != 0);
    Dvar_AssignIntByName("stat_version", data[1]);
    static uint8_t block[LIVE_STATS_BLOCK_SIZE];
    std::memset(block, 0, sizeof(block));
    std::memcpy(block, data + 5, std::min<size_t>(size - 5, sizeof(block)));

    const int level = Fuzz_RunTrapped([&] {
        if (flags & 0x80)
        {
            Fuzz_WriteFile(mainPath, data + 5, size - 5);
        }
        else
        {
            // Fresh statistics, then the block written as the server writes
            // it (its check word stored), as file and backup.
            LiveStorage_ReadStats(owner);
            std::memcpy(LiveStorage_GetStatsBlock(), block, sizeof(block));
            LiveStorage_SetStatsDirty();
            LiveStorage_WriteStats();
            std::memcpy(block, LiveStorage_GetStatsBlock(), sizeof(block));
            LiveStorage_ClearStatsBuffer();
            Damage(mainPath, flags & 3, data + 2, block);
            Damage(backupPath, (flags >> 2) & 3, data + 2, block);
        }
        if (flags & 0x10)
            std::remove(backupPath.c_str());
        LiveStorage_ReadStats(owner);
        if (LiveStorage_StatsObtained())
        {
            for (int index : {0, 1, 299, 300, 2300, LIVE_STAT_EXPERIENCE, 3499})
                LiveStorage_GetStat(index);
        }
    });
    if (level >= 0 && level != ERR_DROP)
        Fuzz_Finding("a statistics file raised an error of level %d, not a drop", level);
    LiveStorage_ClearStatsBuffer();
}

std::string Seed(uint8_t flags, uint8_t version, uint16_t position, uint8_t value, const std::string &block)
{
    std::string seed;
    seed += static_cast<char>(flags);
    seed += static_cast<char>(version);
    seed += static_cast<char>(position & 0xff);
    seed += static_cast<char>(position >> 8);
    seed += static_cast<char>(value);
    return seed + block;
}

std::vector<std::string> Seeds()
{
    // A block of a played profile: the version byte, some counters and the
    // experience word.
    std::string block(LIVE_STATS_BLOCK_SIZE, '\0');
    block[4 + LIVE_STAT_VERSION_INDEX] = 10;
    for (int i = 0; i < 64; i++)
        block[4 + i] = static_cast<char>(i);
    const int32_t experience = 777;
    std::memcpy(&block[4 + 2048], &experience, 4);
    return {
        Seed(0x00, 10, 0, 0, block),
        Seed(0x01, 10, 4000, 0, block),           // a main file cut short, the backup restores it
        Seed(0x02, 10, 16, 0x5a, block),          // a damaged main file
        Seed(0x03 | 0x0c, 10, 0, 0, block),       // both written for another owner
        Seed(0x02 | 0x10, 10, 100, 1, block),     // damaged, no backup
        Seed(0x20 | 0x40, 9, 0, 0, block),        // the mod's block, of an older version
        Seed(0x80, 10, 0, 0, "ZQSTATS" + block),  // a file as it lies on disk
    };
}
}  // namespace

FUZZ_TARGET(online_stats, Run, Seeds);
