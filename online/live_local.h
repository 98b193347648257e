// Private to the online glue and its tests.
#pragma once

#include "online/online.h"

// The machine's name and first IPv4 address, as the C library's host-name
// lookup gives them.  Tests replace the lookup.
struct LiveHostEntry
{
    bool hasName;   // false: no host name could be read
    bool resolved;  // false: the name did not resolve
    bool ipv4;      // the entry's family
    char name[256];
    int32_t aliasCount;
    char aliases[4][256];
    uint8_t firstAddress[4];
};
using LiveHostLookup = void (*)(LiveHostEntry *entry);
void Live_SetHostLookup(LiveHostLookup lookup);  // null: the C library's

// The STUN servers of the online service, America first.
extern const char *const live_stunServers[LIVE_STUN_SERVER_COUNT];

// Back to the state of program start: net start state 2, every handle slot
// free, no advertised address, the advertisement zeroed.
void Live_ResetForTest();

// --- Player statistics ------------------------------------------------------------------

struct StringTable;

// XXTEA (corrected block TEA) over count >= 2 little-endian words in place,
// 6 + 52 / count rounds.
void Live_XxteaEncrypt(uint32_t *words, int count, const uint32_t key[4]);
void Live_XxteaDecrypt(uint32_t *words, int count, const uint32_t key[4]);

// The file image of the block for the owner at the clock value: magic, clock,
// digest, owner, block, enciphered.
void LiveStorage_EncodeStatsFile(uint8_t *image, const uint8_t *block, const char *owner, uint32_t clock);
// True when the image is a statistics file of that owner; deciphers it in
// place.
bool LiveStorage_DecodeStatsFile(uint8_t *image, const char *expectedOwner);
// True when the file is exactly size bytes long and was read whole.
bool LiveStorage_ReadStatsFile(const char *path, uint8_t *buffer, int size);
// Renames the bad file aside to "<path><clock>.corrupt", writes fresh
// statistics and raises the drop error "PLATFORM_STATSREADERROR".
void LiveStorage_HandleCorruptStats(const char *path);
// stats_backup is set and the file exists.
bool LiveStorage_BackupEnabled(const char *osPath);
// The owner the block was read for.
const char *LiveStorage_StatsOwner();
// The paths of the active profile's main file and backup, relative to
// "players"; false (with a warning) when the profile or owner name would lead
// outside the profile's folder.
bool LiveStorage_BuildStatsPaths(const char *owner, char *mainPath, char *backupPath);

// The statistics dvars: stat_version, stats_version_check, stats_backup.
int LiveStorage_StatVersion();
bool LiveStorage_StatsVersionCheck();
bool LiveStorage_StatsBackup();
void LiveStorage_EmptyStatsOwner();
// LiveStats_RefreshClassNames unless one of the ten class-name dvars holds
// text.
void LiveStats_RefreshClassNamesIfUnset();

// The rank table the rank look-ups read instead of the zones' (null: the
// zones' again).
void Rank_SetTableForTest(const StringTable *table);
