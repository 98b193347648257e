// The statistics file: the block in memory, the clock, the enciphered and
// signed file image, and reading, recovering, setting aside and writing it.
//
// The cipher and the digest only tell a damaged or foreign file from a good
// one: the key is in this program, so they protect nothing against a player
// who wants to edit his statistics.
#include "online/live_local.h"

#include "filesystem/filesystem.h"
#include "universal/com_checksum.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_profile.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cstring>
#include <sys/time.h>

namespace
{
// Keeps the statistics as one block in memory and moves it to and from a signed, enciphered file
// with a backup. Reading builds the paths, loads and deciphers the image, checks digest, owner and
// block checksum, and only then replaces the block; a failed check leads to the backup or to fresh
// statistics. Writing goes the other way and happens only when the block is both obtained and
// dirty. Both directions share stats_image, so its content does not outlast the next read or
// write.
constexpr const char *STATS_MAGIC = "zqm0";
// The clock lies before the enciphered part and stays readable in the file; it also feeds the
// digest's seed.
constexpr int STATS_CLOCK_OFFSET = 4;
// The digest fills bytes 8 to 23, so the owner field starts right behind it. Enciphering starts
// here too and hides the digest.
constexpr int STATS_DIGEST_OFFSET = 8;
constexpr int STATS_OWNER_OFFSET = 24;
constexpr int STATS_OWNER_FIELD_SIZE = 4096;
constexpr int STATS_BLOCK_OFFSET = STATS_OWNER_OFFSET + STATS_OWNER_FIELD_SIZE;
constexpr int STATS_ENCIPHERED_WORDS = (LIVE_STATS_FILE_SIZE - STATS_DIGEST_OFFSET) / 4;
constexpr int STATS_OWNER_SIZE = 256;
constexpr int STATS_PATH_SIZE = 4096;
constexpr int STATS_CORRUPT_PATH_SIZE = 4107;
// The statistics clock reads this many milliseconds at its first call, not 0.
constexpr uint32_t STATS_CLOCK_START = 300000;
constexpr const char *STATS_FOLDER = "players";
constexpr const char *STATS_MAIN_NAME = "mpdata";
constexpr const char *STATS_BACKUP_NAME = "mpdatabk0000";
static_assert(STATS_BLOCK_OFFSET + LIVE_STATS_BLOCK_SIZE == LIVE_STATS_FILE_SIZE);
// Changing a size or offset would make existing files unreadable; the two checks stop the build
// when the layout no longer adds up.
static_assert(STATS_ENCIPHERED_WORDS == 3076);

// The program's own key; the digest seed mixes in a value derived from it.
constexpr uint32_t STATS_KEY[4] = {0x6D617263u, 0x4972306Eu, 0x73746174u, 0x2D6D7021u};

// The first 4 bytes hold the checksum of the rest; the byte statistics start at offset 4.
uint8_t stats_block[LIVE_STATS_BLOCK_SIZE];
// Set when the block holds usable statistics, read or fresh; until then LiveStorage_SetStat
// refuses to store.
bool stats_obtained;
// Set when the block differs from the file; LiveStorage_WriteStats does nothing without it.
bool stats_dirty;
// The mod folder the block belongs to, empty for none; it selects the path and is also stored
// inside the file.
char stats_owner[STATS_OWNER_SIZE];
uint8_t stats_image[LIVE_STATS_FILE_SIZE];

uint32_t Stats_SeedMix() { return STATS_KEY[0] ^ STATS_KEY[1] ^ STATS_KEY[2] ^ STATS_KEY[3]; }

uint32_t Stats_ReadWord(const uint8_t *p)
{
    // Put together byte by byte, so the file reads alike on any machine: 01 02 00 00 gives 513.
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void Stats_WriteWord(uint8_t *p, uint32_t value)
{
    p[0] = uint8_t(value);
    p[1] = uint8_t(value >> 8);
    p[2] = uint8_t(value >> 16);
    p[3] = uint8_t(value >> 24);
}

// The first 4 bytes are left out because the checksum itself is stored there.
uint32_t Stats_BlockCrc(const uint8_t *block) { return Com_Crc32(block + 4, LIVE_STATS_BLOCK_SIZE - 4, 0); }

void Stats_StoreBlockCrc() { Stats_WriteWord(stats_block, Stats_BlockCrc(stats_block)); }

// Covers the owner field and the block in plain form. The clock is outside that range but enters
// through the seed, so a changed clock makes the digest differ as well.
void Stats_Digest(const uint8_t *image, uint8_t digest[16])
{
    const uint32_t seed = Stats_ReadWord(image + STATS_CLOCK_OFFSET) ^ Stats_SeedMix();
    Com_BlockChecksumKeyed(image + STATS_OWNER_OFFSET, LIVE_STATS_FILE_SIZE - STATS_OWNER_OFFSET, seed, digest);
}

// XXTEA over the enciphered part of the image, as little-endian words.
void Stats_Cipher(uint8_t *image, bool encrypt)
{
    // The static work area makes this unfit for two calls at once.
    static uint32_t words[STATS_ENCIPHERED_WORDS];
    for (int i = 0; i < STATS_ENCIPHERED_WORDS; i++)
        words[i] = Stats_ReadWord(image + STATS_DIGEST_OFFSET + 4 * i);
    if (encrypt)
        Live_XxteaEncrypt(words, STATS_ENCIPHERED_WORDS, STATS_KEY);
    else
        Live_XxteaDecrypt(words, STATS_ENCIPHERED_WORDS, STATS_KEY);
    for (int i = 0; i < STATS_ENCIPHERED_WORDS; i++)
        Stats_WriteWord(image + STATS_DIGEST_OFFSET + 4 * i, words[i]);
}

// Every run of forward and back slashes becomes one forward slash.
void Stats_NormalizeOwner(char *name)
{
    // Works in place: the write position never passes the read position, since a run of slashes
    // shrinks to one.
    char *out = name;
    for (const char *in = name; *in;)
    {
        if (*in == '/' || *in == '\\')
        {
            *out++ = '/';
            while (*in == '/' || *in == '\\')
                in++;
        }
        else
            *out++ = *in++;
    }
    *out = 0;
}

// An owner (mod folder) name may hold separators between its parts, but
// no "..", ':' or leading separator.
bool Stats_IsSafeOwner(const char *owner)
{
    // The name becomes part of a path, and these forms could lead out of the folder. An empty name
    // passes and means no mod folder.
    return !std::strstr(owner, "..") && !std::strchr(owner, ':') && owner[0] != '/' && owner[0] != '\\';
}

// The OS path of a file of "players"; false when it does not fit.
bool Stats_OSPath(const char *path, char *osPath)
{
    // osPath must have room for FS_OS_PATH_SIZE characters; the size is not passed along here.
    FS_BuildOSPath(Dvar_GetString(fs_homepath), STATS_FOLDER, path, osPath, 1);
    return osPath[0] != 0;
}

bool Stats_FileExists(const char *path);

// Renames a bad file aside to "<path><clock>.corrupt" so that nothing
// written afterwards replaces it.  Two files set aside within one
// millisecond would share a name: the later one takes the next free clock
// value, so that no file kept aside is lost.
void Stats_SetAside(const char *path)
{
    if (!Stats_FileExists(path))
        return;  // set aside already
    constexpr int SET_ASIDE_TRIES = 1000;
    char corrupt[STATS_CORRUPT_PATH_SIZE];
    const int clock = static_cast<int>(LiveStorage_GetStatsClock());
    for (int k = 0; k < SET_ASIDE_TRIES; ++k)
    {
        // With clock 412345, "mpdata" becomes "mpdata412345.corrupt", or "mpdata412346.corrupt"
        // when that name is taken.
        Com_FormatBuffer(corrupt, sizeof(corrupt), "%s%d.%s", path, clock + k, "corrupt");
        if (!Stats_FileExists(corrupt))
            break;
    }
    // The name is normally free by now; if all 1000 tries were taken, the last one tried is given
    // up for the new file.
    FS_RemoveHomeFile(corrupt, STATS_FOLDER);
    // The old name is removed only after the rename worked, so a failed rename leaves the file
    // where it was.
    if (FS_Rename(path, STATS_FOLDER, corrupt, STATS_FOLDER))
        FS_RemoveHomeFile(path, STATS_FOLDER);
    else
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Unable to set aside stats file %s\n", path);
}

bool Stats_FileExists(const char *path)
{
    char osPath[FS_OS_PATH_SIZE];
    return Stats_OSPath(path, osPath) && FS_OSPathExists(osPath);
}

// Copies the backup over the main file; the backup stays.
bool Stats_RestoreBackup(const char *mainPath, const char *backupPath)
{
    char osMain[FS_OS_PATH_SIZE];
    char osBackup[FS_OS_PATH_SIZE];
    // Without a backup the main file is not touched.
    if (!Stats_OSPath(mainPath, osMain) || !Stats_OSPath(backupPath, osBackup) || !FS_OSPathExists(osBackup))
        return false;
    // The copy is not checked here; LiveStorage_ReadStats reads the main file again and tests it
    // like any other.
    return FS_CopyFile(osBackup, osMain);
}
}  // namespace

// Milliseconds on a clock whose base is fixed by the first call: that call gives 300000, and one
// 2500 ms later gives 302500. It follows the system time, so setting that time moves it too, and
// the 32-bit result wraps after about 49 days.
uint32_t LiveStorage_GetStatsClock()
{
    static bool haveBase = false;
    static int64_t base = 0;
    timeval now;
    gettimeofday(&now, nullptr);
    const int64_t ms = static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_usec / 1000;
    if (!haveBase)
    {
        base = ms - STATS_CLOCK_START;
        haveBase = true;
    }
    return static_cast<uint32_t>(ms - base);
}

// Enciphers n words in place; n must not be 0. The words form a ring in which each one is mixed
// with both neighbours, so a change anywhere spreads over the whole.
void Live_XxteaEncrypt(uint32_t *v, int n, const uint32_t key[4])
{
    constexpr uint32_t delta = 0x9E3779B9u;
    // Short data gets more rounds: for the 3076 words of the file 52 / n is 0 and 6 rounds remain.
    uint32_t rounds = 6 + 52 / n;
    uint32_t sum = 0;
    uint32_t z = v[n - 1];
    while (rounds--)
    {
        sum += delta;
        const uint32_t e = (sum >> 2) & 3;
        for (int p = 0; p < n; p++)
        {
            // For the last word the next one is word 0, already changed in this round; deciphering
            // relies on that order.
            const uint32_t y = v[(p + 1) % n];
            v[p] += (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            z = v[p];
        }
    }
}

// Undoes the encryption by running it backwards: the last round's sum comes first and the words go
// from last to first, so each word meets the neighbour values it was enciphered with. The key and
// n must be the same.
void Live_XxteaDecrypt(uint32_t *v, int n, const uint32_t key[4])
{
    constexpr uint32_t delta = 0x9E3779B9u;
    const uint32_t rounds = 6 + 52 / n;
    // The product wraps at 32 bits just as the repeated additions do, so both reach the same sum.
    uint32_t sum = rounds * delta;
    uint32_t y = v[0];
    for (uint32_t r = 0; r < rounds; r++)
    {
        const uint32_t e = (sum >> 2) & 3;
        for (int p = n - 1; p >= 0; p--)
        {
            const uint32_t z = v[(p + n - 1) % n];
            v[p] -= (((z >> 5) ^ (y << 2)) + ((y >> 3) ^ (z << 4))) ^ ((sum ^ y) + (key[(p & 3) ^ e] ^ z));
            y = v[p];
        }
        sum -= delta;
    }
}

// Also forgets that statistics were obtained, so stores are refused until the next read; the owner
// stays.
void LiveStorage_ClearStatsBuffer()
{
    std::memset(stats_block, 0, sizeof(stats_block));
    stats_obtained = false;
    stats_dirty = false;
}

// Gives direct access to the block. Code that writes through it must set the dirty mark itself,
// while LiveStorage_WriteStats renews the checksum.
uint8_t *LiveStorage_GetStatsBlock() { return stats_block; }
bool LiveStorage_StatsObtained() { return stats_obtained; }
bool LiveStorage_StatsDirty() { return stats_dirty; }
void LiveStorage_SetStatsDirty() { stats_dirty = true; }
void LiveStorage_ClearStatsDirty() { stats_dirty = false; }
const char *LiveStorage_StatsOwner() { return stats_owner; }

void LiveStorage_EmptyStatsOwner() { stats_owner[0] = 0; }

// The block must already hold its checksum, as it is copied unchanged. A null owner is stored as
// an empty one.
void LiveStorage_EncodeStatsFile(uint8_t *image, const uint8_t *block, const char *owner, uint32_t clock)
{
    // Zeros fill the rest of the owner field, which the digest covers to its full length.
    std::memset(image, 0, LIVE_STATS_FILE_SIZE);
    std::memcpy(image, STATS_MAGIC, 4);
    Stats_WriteWord(image + STATS_CLOCK_OFFSET, clock);
    I_CopyBounded(reinterpret_cast<char *>(image + STATS_OWNER_OFFSET), owner ? owner : "", STATS_OWNER_FIELD_SIZE);
    std::memcpy(image + STATS_BLOCK_OFFSET, block, LIVE_STATS_BLOCK_SIZE);
    // The digest is taken from the plain image and then enciphered with it; the other order could
    // not be checked by LiveStorage_DecodeStatsFile.
    Stats_Digest(image, image + STATS_DIGEST_OFFSET);
    Stats_Cipher(image, true);
}

// Deciphers in place, so once the magic matches the image is plain afterwards even when the answer
// is false. It must not be decoded twice or written out as a file.
bool LiveStorage_DecodeStatsFile(uint8_t *image, const char *expectedOwner)
{
    if (std::memcmp(image, STATS_MAGIC, 4) != 0)
        return false;
    Stats_Cipher(image, false);
    uint8_t digest[16];
    Stats_Digest(image, digest);
    if (std::memcmp(digest, image + STATS_DIGEST_OFFSET, sizeof(digest)) != 0)
        return false;
    char *stored = reinterpret_cast<char *>(image + STATS_OWNER_OFFSET);
    // The terminator is forced after the digest check, because changing the field earlier could
    // alter the digest.
    stored[STATS_OWNER_FIELD_SIZE - 1] = 0;
    Stats_NormalizeOwner(stored);
    char expected[STATS_OWNER_FIELD_SIZE];
    I_CopyBounded(expected, expectedOwner ? expectedOwner : "", sizeof(expected));
    Stats_NormalizeOwner(expected);
    // Both names have had their slashes unified, so "Mods\\A" and "mods/a" count as the same
    // owner.
    return I_CompareCaseless(stored, expected) == 0;
}

bool LiveStorage_ReadStatsFile(const char *path, uint8_t *buffer, int size)
{
    FileHandle handle = 0;
    const int length = FS_FOpenFileReadMain(path, &handle);
    if (!handle)
        return false;
    // The size must match exactly, so that the fixed offsets hold; the file is closed on this way
    // out too.
    if (length != size)
    {
        FS_CloseHandle(handle);
        return false;
    }
    const int read = FS_Read(buffer, size, handle);
    FS_CloseHandle(handle);
    return read == size;
}

bool LiveStorage_BuildStatsPaths(const char *owner, char *mainPath, char *backupPath)
{
    const char *profile = Dvar_GetString(com_playerProfile);
    // Profile and owner both become parts of the path, so either one can refuse it.
    if (!Com_IsSafeProfileName(profile) || !Stats_IsSafeOwner(owner))
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Refusing statistics path of profile '%s' and owner '%s'\n",
                                  profile, owner);
        return false;
    }
    int mainLength;
    int backupLength;
    if (owner[0])
    {
        mainLength = Com_BuildProfilePath(mainPath, STATS_PATH_SIZE, "%s/%s", owner, STATS_MAIN_NAME);
        backupLength = Com_BuildProfilePath(backupPath, STATS_PATH_SIZE, "%s/%s", owner, STATS_BACKUP_NAME);
    }
    else
    {
        mainLength = Com_BuildProfilePath(mainPath, STATS_PATH_SIZE, "%s", STATS_MAIN_NAME);
        backupLength = Com_BuildProfilePath(backupPath, STATS_PATH_SIZE, "%s", STATS_BACKUP_NAME);
    }
    // Both paths must fit whole, and their OS paths must lie in "players".
    char osPlayers[FS_OS_PATH_SIZE];
    char osMain[FS_OS_PATH_SIZE];
    // A length of 4096 or more means the path did not fit its buffer. Using a cut path could reach
    // a different file.
    if (mainLength >= STATS_PATH_SIZE || backupLength >= STATS_PATH_SIZE || !Stats_OSPath("", osPlayers) ||
        !Stats_OSPath(backupPath, osMain) || !Stats_OSPath(mainPath, osMain) ||
        std::strncmp(osMain, osPlayers, std::strlen(osPlayers)) != 0)
    {
        Com_PrintWarningToChannel(CON_CHANNEL_SYSTEM, "Refusing statistics path of profile '%s' and owner '%s'\n",
                                  profile, owner);
        return false;
    }
    return true;
}

bool LiveStorage_BackupEnabled(const char *osPath) { return LiveStorage_StatsBackup() && FS_OSPathExists(osPath); }

void LiveStorage_HandleCorruptStats(const char *path)
{
    // The bad file is moved away first because the fresh statistics are written to the same path;
    // the error is raised once both are done.
    Stats_SetAside(path);
    LiveStorage_ZeroStats();
    Com_RaiseError(ERR_DROP, "PLATFORM_STATSREADERROR");
}

void LiveStorage_ZeroStats()
{
    std::memset(stats_block, 0, sizeof(stats_block));
    Stats_StoreBlockCrc();
    // Must come before the stores below, which LiveStorage_SetStat would refuse otherwise.
    stats_obtained = true;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "No stats found, zeroing out stats buffer\n");
    LiveStats_ResetAll();
    // Storing a version that differs from the zeroed block also turns the block dirty, which
    // LiveStorage_WriteStats requires.
    LiveStorage_SetStat(LIVE_STAT_VERSION_INDEX, LiveStorage_StatVersion());
    LiveStorage_WriteStats();
}

void LiveStorage_ResetStats()
{
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "LiveStorage_ResetStats: resetstats called.\n");
    std::memset(stats_block, 0, sizeof(stats_block));
    LiveStats_ResetAll();
    Stats_StoreBlockCrc();
    LiveStorage_SetStat(LIVE_STAT_VERSION_INDEX, LiveStorage_StatVersion());
    // The reset stays in memory: the file keeps the old statistics until a later change marks the
    // block dirty and it is written.
    stats_dirty = false;
}

void LiveStorage_ReadStats(const char *owner)
{
    // Statistics already obtained are kept when the new owner's name holds a backslash.
    if (stats_obtained && owner && std::strchr(owner, '\\'))
        return;
    // From here on each early return leaves the statistics not obtained, so that the old block is
    // neither changed by LiveStorage_SetStat nor written under the new owner.
    stats_obtained = false;
    if (!Com_HasPlayerProfile())
        return;
    // The owner is cut to 255 characters, and the cut name is used for the path and for the check
    // inside the file.
    I_CopyBounded(stats_owner, owner ? owner : "", sizeof(stats_owner));
    static char mainPath[STATS_PATH_SIZE];
    static char backupPath[STATS_PATH_SIZE];
    if (!LiveStorage_BuildStatsPaths(stats_owner, mainPath, backupPath))
        return;

    // A main file that cannot be used is set aside, and the backup, when
    // there is one, takes its place once; only without a usable backup do
    // fresh statistics get written (which also replaces the backup).
    bool backupTried = false;
    for (;;)
    {
        // Presence and full length are kept apart, because a missing file, one of the wrong size
        // and one with bad content end differently below.
        const bool present = Stats_FileExists(mainPath);
        const bool whole = LiveStorage_ReadStatsFile(mainPath, stats_image, LIVE_STATS_FILE_SIZE);
        bool good = whole && LiveStorage_DecodeStatsFile(stats_image, stats_owner);
        // The checksum inside the block is tested as well as the digest, since an image can be
        // signed correctly around a block whose checksum is out of date.
        if (good &&
            Stats_ReadWord(stats_image + STATS_BLOCK_OFFSET) != Stats_BlockCrc(stats_image + STATS_BLOCK_OFFSET))
            good = false;
        if (good)
            break;
        if (!backupTried && Stats_FileExists(backupPath))
        {
            // Marked before the attempt, so there are at most two passes: a bad main file, then
            // the restored backup. If that is bad too, the code falls through to fresh statistics.
            backupTried = true;
            if (present)
                Stats_SetAside(mainPath);
            if (Stats_RestoreBackup(mainPath, backupPath))
                continue;
        }
        // Uses the presence found at the start of this pass. When the main file was set aside but
        // the restore failed, it still counts as present, and the second Stats_SetAside finds
        // nothing to do.
        if (!present)
        {
            LiveStorage_ZeroStats();
            return;
        }
        if (!whole)
        {
            // Too short or too long: kept aside, then fresh statistics.
            Stats_SetAside(mainPath);
            LiveStorage_ZeroStats();
            return;
        }
        LiveStorage_HandleCorruptStats(mainPath);
        return;
    }

    // The live block is replaced only after the checks passed; a refused file never reaches it.
    std::memcpy(stats_block, stats_image + STATS_BLOCK_OFFSET, LIVE_STATS_BLOCK_SIZE);
    stats_obtained = true;
    stats_dirty = false;

    // The version is a byte statistic, so it lies behind the 4 checksum bytes; the dvar's range of
    // 0 to 255 fits it.
    const int version = stats_block[4 + LIVE_STAT_VERSION_INDEX];
    if (version == LiveStorage_StatVersion())
        return;
    // With the check on, the statistics just read are dropped and fresh ones written; with it off
    // they stay in use and only a message is printed.
    if (LiveStorage_StatsVersionCheck())
    {
        LiveStorage_ZeroStats();
        Com_SetErrorMessageDvars("MENU_RESETCUSTOMCLASSES");
    }
    else
    {
        Com_PrintErrorToChannel(CON_CHANNEL_SYSTEM, "Stats had a version of %d but we expected a version of %d\n",
                                version, LiveStorage_StatVersion());
    }
}

void LiveStorage_ReadStatsForProfileChange()
{
    const char *game = Dvar_GetString(fs_gameDvar);
    // Reads again only when the mod folder differs apart from case, so unsaved changes for the
    // same folder are not lost.
    if (I_CompareCaseless(stats_owner, game) != 0)
        LiveStorage_ReadStats(game);
}

void LiveStorage_WriteStats()
{
    if (!stats_obtained || !stats_dirty)
        return;
    // Statistics are stored without touching the checksum, so it has to be renewed before the
    // block is copied into the image.
    Stats_StoreBlockCrc();
    if (!Com_HasPlayerProfile())
        return;
    static char mainPath[STATS_PATH_SIZE];
    static char backupPath[STATS_PATH_SIZE];
    if (!LiveStorage_BuildStatsPaths(stats_owner, mainPath, backupPath))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unable to write stats: %s.\n", stats_owner);
        return;
    }
    LiveStorage_EncodeStatsFile(stats_image, stats_block, stats_owner, LiveStorage_GetStatsClock());
    // The new file replaces the old one whole: a write that is cut short
    // leaves the old statistics as they were.
    if (!FS_ReplaceFileInDir(mainPath, STATS_FOLDER, stats_image, LIVE_STATS_FILE_SIZE))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unable to write stats: %s.\n", mainPath);
        return;
    }
    // Cleared only after the file was replaced, so a failed write is tried again on the next call.
    stats_dirty = false;
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Successfully wrote stats data\n");

    if (!LiveStorage_StatsBackup())
        return;
    // Reads the file back from disk into the shared image, so the check below tests what was
    // really stored.
    if (!LiveStorage_ReadStatsFile(mainPath, stats_image, LIVE_STATS_FILE_SIZE))
    {
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unable to read stats, so will not do a backup: %s.\n", mainPath);
        return;
    }
    char osMain[FS_OS_PATH_SIZE];
    char osBackup[FS_OS_PATH_SIZE];
    // The backup is replaced only when the new main file decodes for this owner; otherwise the
    // older backup stays.
    if (LiveStorage_DecodeStatsFile(stats_image, stats_owner) && Stats_OSPath(mainPath, osMain) &&
        Stats_OSPath(backupPath, osBackup))
    {
        // The file itself is copied, because the image in memory is deciphered by now.
        if (FS_CopyFile(osMain, osBackup))
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Successfully wrote backup stats data\n");
        else
            Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unable to write backup stats: %s.\n", backupPath);
    }
    else
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Stats data verification failed; no backup made\n");
}

void LiveStorage_ReadStatsAndClasses(int)
{
    LiveStorage_ReadStats(Dvar_GetString(fs_gameDvar));
    // Comes after the read so that the class names are looked at with the new statistics in place.
    LiveStats_RefreshClassNamesIfUnset();
}
