// Zones: finding a zone file in the zone, mod and user-map folders, loading
// lists of zones into the 32-slot zone table, and giving their memory back in
// the fixed order the physical-memory stacks need (newest first).
#include "universal/com_startup.h"
#include "database/db_local.h"

#include "filesystem/filesystem.h"
#include "filesystem/fs_os.h"
#include "filesystem/loc.h"
#include "playersim/playersim.h"
#include "universal/com_gamedata.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/physicalmemory.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"
#include "universal/sys_thread.h"
#include "vehicles/vehicles.h"

#include <exception>
#include <initializer_list>
#include <cstring>

// Slot 0 stays unused, because the slot search uses 0 for "none found". A slot is free when its
// name is empty.
ZoneEntry db_zones[DB_MAX_ZONES + 1];
// The records are kept packed in load order, newest last, and each one points to its table slot by
// index. Slots are reused, so their numbers say nothing about load order; code that frees memory
// has to walk the records backwards.
ZoneLoadRecord db_zoneLoadRecords[DB_MAX_ZONES];
int db_zoneLoadCount;

namespace
{
constexpr int DB_ZONE_PATH_SIZE = 256;
constexpr int DB_ZONE_LIST_SIZE = 2080;

struct PendingZone
{
    char name[DB_ZONE_NAME_SIZE];
    int32_t flags;
};

// The bound holds because the loader checks the number of named zones against DB_MAX_ZONES before
// it fills the array.
PendingZone db_pendingZones[DB_MAX_ZONES];
int db_pendingZoneCount;
char db_pendingMapZone[DB_ZONE_NAME_SIZE];

// Set once a zone has its slot, and cleared when the load ends or the guard undoes it.
bool db_zoneLoading;
// Keeps the type of the latest load after that load has ended, so it has meaning just while
// db_zoneLoading is set.
int db_loadingAllocType;
bool db_initInProgress;
bool db_poolsReady;
// Shared by the size list and the name list: each call overwrites the text returned by the one
// before.
char db_zoneListText[DB_ZONE_LIST_SIZE];

// A single buffer serves every zone read, so two reads can't overlap.
alignas(16) uint8_t db_zoneRing[DB_ZONE_RING_SIZE];

// Release order of the zone flags: every zone is freed after the zones loaded
// on top of it.
const int db_freeFlagOrder[] = {0x800, 0x200, 0x100, 0x80, 0x40, 0x20, 0x10, 0x8, 0x2, 0x1};

const char *DB_FsGame() { return Dvar_GetString(fs_gameDvar); }

// Falls back to "english" when the language has no name or an empty one, so the zone path doesn't
// lose a folder.
const char *DB_LanguageFolder()
{
    const char *language = Loc_GetLanguageName(Loc_GetLanguage());
    return language && language[0] ? language : "english";
}

FILE *DB_OpenZoneFile(const char *name, int source)
{
    char path[DB_ZONE_PATH_SIZE];
    // An unknown source leaves the buffer untouched, so it has to start empty for the test below
    // to return null instead of opening a random path.
    path[0] = 0;
    DB_BuildZonePath(name, source, sizeof(path), path);
    return path[0] ? Sys_FileOpenRead(path) : nullptr;
}

void DB_EnsurePoolsReady()
{
    if (db_poolsReady)
        return;
    db_poolsReady = true;
    DB_InitAssetPools();
    DB_InitAssetEntries();
}

// Frees the memory and the slot of one loaded zone.
void DB_FreeZone(ZoneLoadRecord &record)
{
    // The name identifies the allocation to PMem_Free, so it is cleared last; clearing it is also
    // what frees the slot. The load record stays in the list, and removing it is up to the caller.
    ZoneEntry &zone = db_zones[record.index];
    DB_ClearZoneMemory(&record.zoneMemory);
    Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Unloaded fastfile %s\n", zone.name);
    PMem_Free(zone.name, record.allocType);
    zone.name[0] = 0;
}

// A zone that fails to load leaves nothing behind: its assets leave the
// registry (or turn back into the default copies they replaced), its memory
// is given back and its slot is freed, so that later loads and unloads see
// the zone table as before.
struct DbZoneLoadGuard
{
    int slot;
    // The destructor compares against this count instead of zero, so a guard created while another
    // exception is already unwinding still tells its own failure apart. With 0 at the start, a
    // count of 1 in the destructor means that this load threw.
    int uncaught = std::uncaught_exceptions();
    bool done = false;

    ~DbZoneLoadGuard()
    {
        if (done || std::uncaught_exceptions() <= uncaught)
            return;
        // The steps undo the load in order: stop the read, drop the assets that use the memory,
        // close the open allocation, then free it. The record is the last one because this load
        // appended it, and the slot name is needed until PMem_Free has run.
        DB_AbortZoneRead();
        ZoneLoadRecord &record = db_zoneLoadRecords[db_zoneLoadCount - 1];
        DB_DiscardZoneAssets(slot);
        PMem_EndAlloc(db_zones[slot].name, record.allocType);
        DB_ClearZoneMemory(&record.zoneMemory);
        PMem_Free(db_zones[slot].name, record.allocType);
        db_zones[slot].name[0] = 0;
        db_zoneLoadCount--;
        db_zoneLoading = false;
    }
};

// Returns 1 when the zone was loaded and 0 when an optional load-screen zone is missing; other
// failures raise an error. The code after each raise relies on the call not returning.
int DB_OpenAndLoadZone(const char *name, int flags)
{
    if (db_zoneLoadCount >= DB_MAX_ZONES)
        Com_RaiseError(ERR_DROP, "Max zone count exceeded");
    ZoneLoadRecord &record = db_zoneLoadRecords[db_zoneLoadCount];
    // The record lies just past the live ones until the count is raised further down, so an error
    // before that point leaves the list as it was.
    record = ZoneLoadRecord{};

    const char *fsGame = DB_FsGame();
    FILE *file = nullptr;
    int source = DB_ZONE_SOURCE_ZONE;
    // With a mod set, the zone folder still wins for ordinary names: the mod folder and then the
    // usermaps folder are tried when it lacks the file. The zone named "mod" is the exception and
    // is looked for in the mod folder first. Without a mod, just the zone folder is searched.
    if (fsGame[0])
    {
        if (I_CompareCaseless(name, "mod"))
        {
            if (!DB_ZoneFileExists(name, DB_ZONE_SOURCE_ZONE))
            {
                for (int candidate : {DB_ZONE_SOURCE_MOD, DB_ZONE_SOURCE_USERMAPS})
                {
                    file = DB_OpenZoneFile(name, candidate);
                    if (file)
                    {
                        source = candidate;
                        break;
                    }
                }
            }
        }
        else
        {
            file = DB_OpenZoneFile(name, DB_ZONE_SOURCE_MOD);
            if (file)
                source = DB_ZONE_SOURCE_MOD;
        }
    }
    char path[DB_ZONE_PATH_SIZE];
    DB_BuildZonePath(name, DB_ZONE_SOURCE_ZONE, sizeof(path), path);
    if (!file)
    {
        file = Sys_FileOpenRead(path);
        source = DB_ZONE_SOURCE_ZONE;
    }
    if (!file)
    {
        // A map's load-screen zone is optional.
        if (std::strstr(name, "_load"))
        {
            // No slot or record has been claimed yet, so there is nothing to undo.
            Com_PrintToChannel(CON_CHANNEL_FILES, "WARNING: Could not find zone '%s'\n", path);
            return 0;
        }
        Com_RaiseError(ERR_DROP, "ERROR: Could not find zone '%s'\n", path);
    }

    int slot = 0;
    // Takes the lowest free slot, so a zone loaded late can sit below older ones.
    for (int i = 1; i <= DB_MAX_ZONES; i++)
    {
        if (!db_zones[i].name[0])
        {
            slot = i;
            break;
        }
    }
    if (!slot)
    {
        // The guard doesn't exist yet, so the file has to be closed by hand before the error is
        // raised.
        Sys_FileClose(file);
        Com_RaiseError(ERR_DROP, "Max zone count exceeded");
    }
    DB_SetCurrentZoneIndex(slot);
    ZoneEntry &zone = db_zones[slot];
    I_CopyBounded(zone.name, name, sizeof(zone.name));
    zone.flags = flags;
    zone.fileSize = Sys_FileLength(file);
    zone.source = source;
    record.index = static_cast<uint16_t>(slot);
    record.flags = flags;
    DB_ClearZoneMemory(&record.zoneMemory);
    // Must happen before the guard is created, which finds its record at count - 1 and lowers the
    // count again on failure.
    db_zoneLoadCount++;

    db_zoneLoading = true;
    const int allocType = DB_ZoneAllocType(flags);
    db_loadingAllocType = allocType;
    if (allocType == 1 && db_initInProgress)
    {
        Com_PrintToChannel(CON_CHANNEL_DONTFILTER,
                           "Waiting for $init to finish.  There may be assets missing from code_post_gfx.\n");
        const int start = Sys_ElapsedMilliseconds();
        // Nothing in this loop changes the flag; it has to be cleared through DB_SetInitInProgress
        // while events are handled or the thread sleeps.
        while (db_initInProgress)
        {
            Sys_NextEvent();
            Sys_SleepMilliseconds(1);
        }
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Waited %d ms for $init to finish.\n",
                           Sys_ElapsedMilliseconds() - start);
    }

    // The allocation is opened and its type stored before the guard exists, since the guard closes
    // and frees that allocation by name and type.
    PMem_BeginAlloc(zone.name, allocType);
    record.allocType = allocType;
    DbZoneLoadGuard guard{slot};

    DB_ResetLoadProgress((flags & 0x10) != 0);
    DB_BeginZoneRead(path, file, zone.name, &record.zoneMemory, nullptr, db_zoneRing, allocType);
    DB_ReadZone();

    // From here on the zone counts as loaded, and leaving the function no longer undoes it.
    guard.done = true;
    PMem_EndAlloc(zone.name, allocType);
    db_zoneLoading = false;
    return 1;
}
}  // namespace

int DB_ZoneFlags(int zoneIndex) { return db_zones[zoneIndex].flags; }

const char *DB_ZoneName(int zoneIndex) { return db_zones[zoneIndex].name; }

int DB_ZoneAllocType(int flags)
{
    // The whole value is compared, not its bits: 64 gives type 1, but 66 (64 + 2) gives 0. A new
    // flag combination needs its own case to get type 1.
    switch (flags)
    {
    case 1:
    case 8:
    case 32:
    case 64:
    case 256:
    case 512:
        return 1;
    default:
        return 0;
    }
}

void DB_BuildZonePath(const char *zoneName, int source, int size, char *buffer)
{
    switch (source)
    {
    case DB_ZONE_SOURCE_ZONE:
        Com_FormatBuffer(buffer, size, "%s/zone/%s/%s.ff", Sys_InstallDirectory(), DB_LanguageFolder(), zoneName);
        break;
    case DB_ZONE_SOURCE_MOD:
        Com_FormatBuffer(buffer, size, "%s/%s/%s.ff", Sys_InstallDirectory(), DB_FsGame(), zoneName);
        break;
    // The folder is the map name without its affixes, while the file keeps the full name:
    // mp_test_load is found as usermaps/mp_test/mp_test_load.ff, and localized_mp_test as
    // usermaps/mp_test/localized_mp_test.ff. The 10 is the length of "localized_".
    case DB_ZONE_SOURCE_USERMAPS: {
        char folder[DB_ZONE_NAME_SIZE];
        I_CopyBounded(folder, zoneName, sizeof(folder));
        if (char *load = std::strstr(folder, "_load"))
            *load = 0;
        else if (!I_CompareCaselessN(zoneName, "localized_", 10))
            I_CopyBounded(folder, zoneName + 10, sizeof(folder));
        Com_FormatBuffer(buffer, size, "%s/%s/%s/%s.ff", Sys_InstallDirectory(), "usermaps", folder, zoneName);
        break;
    }
    default:
        break;
    }
}

bool DB_ZoneFileExists(const char *zoneName, int source)
{
    FILE *file = DB_OpenZoneFile(zoneName, source);
    if (!file)
        return false;
    Sys_FileClose(file);
    return true;
}

// Zero stands for a missing file, an empty one and a failed length query alike.
uint32_t DB_GetZoneFileSize(const char *zoneName, int source)
{
    FILE *file = DB_OpenZoneFile(zoneName, source);
    if (!file)
        return 0;
    const int length = Sys_FileLength(file);
    Sys_FileClose(file);
    return length > 0 ? static_cast<uint32_t>(length) : 0;
}

// The folder test comes first because an empty mod folder would give a path without its middle
// part.
bool DB_ModZoneExists() { return DB_FsGame()[0] && DB_ZoneFileExists("mod", DB_ZONE_SOURCE_MOD); }

void DB_AddUsermapFolder(const char *mapName)
{
    if (!DB_FsGame()[0] || !DB_ZoneFileExists(mapName, DB_ZONE_SOURCE_USERMAPS))
        return;
    char folder[DB_ZONE_PATH_SIZE];
    Com_FormatBuffer(folder, sizeof(folder), "%s/%s", "usermaps", mapName);
    FS_AddArchivesOfFolderOnce(folder);
}

// Frees first, then loads. The free flags of an entry select each loaded zone that shares a bit
// with them, and an entry with a null name frees without loading anything. Freeing before the
// count check lets the new zones use the slots just given back.
void DB_LoadZoneList(const XZoneInfo *zones, int count, int sync)
{
    DB_EnsurePoolsReady();
    DB_SyncXAssets();

    bool released = false;
    // Assets of all outgoing zones are released before any memory is freed, newest zone first.
    // DB_PrepareAssetChange runs once, at the first match, and not at all when nothing matches.
    for (int i = 0; i < count; i++)
    {
        for (int z = db_zoneLoadCount - 1; z >= 0; z--)
        {
            if (!(db_zoneLoadRecords[z].flags & zones[i].freeFlags))
                continue;
            if (!released)
                DB_PrepareAssetChange();
            released = true;
            DB_ReleaseZoneAssets(db_zoneLoadRecords[z].index, true);
        }
    }

    if (released)
    {
        DB_DropUnusedDefaults();
        for (int i = 0; i < count; i++)
        {
            // A mask of 0x112 is handled as 0x100, then 0x10, then 0x2. The pass above tests the
            // whole mask, so a new zone flag also has to be added to db_freeFlagOrder; otherwise
            // its zones would lose their assets but keep their memory and slot.
            for (int bit : db_freeFlagOrder)
            {
                if (!(zones[i].freeFlags & bit))
                    continue;
                for (int z = db_zoneLoadCount - 1; z >= 0; z--)
                {
                    if (!(db_zoneLoadRecords[z].flags & bit))
                        continue;
                    DB_FreeZone(db_zoneLoadRecords[z]);
                    // Closes the gap so that the records stay packed in load order. Walking
                    // backwards makes this work inside the loop: after record 3 of 6 is freed, the
                    // two that move down were already tested, and the next one is record 2.
                    for (int k = z; k < db_zoneLoadCount - 1; k++)
                        db_zoneLoadRecords[k] = db_zoneLoadRecords[k + 1];
                    db_zoneLoadCount--;
                }
            }
        }
        DB_FinishAssetChange();
        BG_RefreshWeaponAmmoPools();
    }

    if (sync)
        DB_PrepareAssetChange();
    DB_SetImmediateCopy(sync != 0);

    int named = 0;
    // Counts just the entries that will load, so the limit is checked before the first zone is
    // opened.
    for (int i = 0; i < count; i++)
        named += zones[i].name ? 1 : 0;
    if (db_zoneLoadCount + named > DB_MAX_ZONES)
        Com_RaiseError(ERR_DROP, "Max zone count exceeded");

    db_pendingZoneCount = 0;
    for (int i = 0; i < count; i++)
    {
        if (!zones[i].name)
            continue;
        PendingZone &pending = db_pendingZones[db_pendingZoneCount++];
        I_CopyBounded(pending.name, zones[i].name, sizeof(pending.name));
        pending.flags = zones[i].allocFlags;
        Com_PrintToChannel(CON_CHANNEL_SYSTEM, "Loading fastfile %s\n", pending.name);
    }

    DB_SetZonesToRead(db_pendingZoneCount);
    for (int i = 0; i < db_pendingZoneCount; i++)
    {
        PendingZone &pending = db_pendingZones[i];
        if (DB_OpenAndLoadZone(pending.name, pending.flags))
            continue;
        if (std::strstr(pending.name, "_patch"))
        {
            I_CopyBounded(pending.name, "default_mp", sizeof(pending.name));
            if (DB_OpenAndLoadZone(pending.name, pending.flags))
                continue;
        }
        // A zone that wasn't loaded is taken off the total set before the loop.
        DB_SetZonesToRead(DB_ZonesToRead() - 1);
    }

    if (sync)
    {
        DB_FinishAssetChange();
        BG_RefreshWeaponAmmoPools();
    }
}

void DB_LoadLocalizedZone(const char *mapName)
{
    static char name[DB_ZONE_NAME_SIZE];
    Com_FormatBuffer(name, sizeof(name), "%s%s", "localized_", mapName);
    // Loads the zone with flag 2 and first frees zones that have 0x100, 0x10 or 0x2, among them a
    // localized zone loaded earlier this way.
    const XZoneInfo zone = {name, 2, 0x112};
    DB_LoadZoneList(&zone, 1, 0);
}

void DB_LoadPendingZone()
{
    if (!db_pendingMapZone[0])
        return;
    Com_SyncBeforeWorldChange();
    const XZoneInfo zones[2] = {{nullptr, 0, 64}, {db_pendingMapZone, 64, 64}};
    DB_LoadZoneList(zones, 2, 1);
    VEH_ReloadDefinitions();
}

// Lets go of the assets of every zone before any memory is freed, then frees the memory from
// newest to oldest whatever the flags. The records aren't shifted one by one because the count
// drops to zero at the end.
void DB_UnloadAllZones()
{
    DB_EnsurePoolsReady();
    DB_SyncXAssets();
    for (int z = db_zoneLoadCount - 1; z >= 0; z--)
        DB_ReleaseZoneAssets(db_zoneLoadRecords[z].index, false);
    DB_FreeAllAssetEntries();
    DB_DropUnusedDefaults();
    for (int z = db_zoneLoadCount - 1; z >= 0; z--)
        DB_FreeZone(db_zoneLoadRecords[z]);
    db_zoneLoadCount = 0;
    DB_ClearLocalizedCodeZoneLoaded();
}

bool DB_IsZoneLoading() { return db_zoneLoading; }

int DB_GetLoadingZoneMemType() { return db_loadingAllocType; }

void DB_SetInitInProgress(bool inProgress) { db_initInProgress = inProgress; }

bool DB_IsInitInProgress() { return db_initInProgress; }

// A slot gets its name before its data is read, so a zone that is still loading counts as loaded
// here.
bool DB_IsZoneNameLoaded(const char *zoneName)
{
    for (int i = 1; i <= DB_MAX_ZONES; i++)
    {
        if (db_zones[i].name[0] && !I_CompareCaseless(db_zones[i].name, zoneName))
            return true;
    }
    return false;
}

// Compares the whole flag value, unlike the free step, which tests bits: a zone with flags 0x12
// isn't found when asked for 2.
bool DB_IsZoneFlagsLoaded(int flags)
{
    for (int i = 1; i <= DB_MAX_ZONES; i++)
    {
        if (db_zones[i].name[0] && db_zones[i].flags == flags)
            return true;
    }
    return false;
}

namespace
{
void DB_AppendListItem(const char *text)
{
    // The space goes in before each item but the first, so 120 and 350 give "120 350".
    if (db_zoneListText[0])
        I_strncat(db_zoneListText, sizeof(db_zoneListText), " ");
    I_strncat(db_zoneListText, sizeof(db_zoneListText), text);
}

// The compare returns nonzero when the names differ, so zones that start with "localized_" are
// left out.
bool DB_IsListedZone(const ZoneEntry &zone) { return zone.name[0] && I_CompareN(zone.name, "localized_", 10); }

bool DB_OnDedicatedServer() { return Dvar_GetInt(com_dedicated) != 0; }
}  // namespace

// The size and name lists walk the slots in the same order with the same filter, so that entries
// match by position. A change to one needs the same change in the other.
const char *DB_ListLoadedZoneSizes()
{
    db_zoneListText[0] = 0;
    for (int i = 1; i <= DB_MAX_ZONES; i++)
    {
        const ZoneEntry &zone = db_zones[i];
        if (!DB_IsListedZone(zone))
            continue;
        DB_AppendListItem(Com_FormatTemp("%d", zone.fileSize));
        if (zone.source == DB_ZONE_SOURCE_USERMAPS && DB_OnDedicatedServer())
        {
            const uint32_t loadSize = DB_GetZoneFileSize(Com_FormatTemp("%s_load", zone.name), DB_ZONE_SOURCE_USERMAPS);
            if (loadSize)
                DB_AppendListItem(Com_FormatTemp("%d", static_cast<int>(loadSize)));
        }
    }
    return db_zoneListText;
}

const char *DB_ListLoadedZoneNames()
{
    db_zoneListText[0] = 0;
    for (int i = 1; i <= DB_MAX_ZONES; i++)
    {
        const ZoneEntry &zone = db_zones[i];
        if (!DB_IsListedZone(zone))
            continue;
        if (zone.source == DB_ZONE_SOURCE_MOD)
            DB_AppendListItem(Com_FormatTemp("%s/%s", DB_FsGame(), zone.name));
        else if (zone.source == DB_ZONE_SOURCE_USERMAPS)
            DB_AppendListItem(Com_FormatTemp("%s/%s", "usermaps", zone.name));
        else
            DB_AppendListItem(zone.name);
        // On a dedicated server a user map also lists its load-screen zone from disk, whether or
        // not it is in the table: mp_test gives "usermaps/mp_test usermaps/mp_test_load".
        if (zone.source == DB_ZONE_SOURCE_USERMAPS && DB_OnDedicatedServer() &&
            DB_ZoneFileExists(Com_FormatTemp("%s_load", zone.name), DB_ZONE_SOURCE_USERMAPS))
            DB_AppendListItem(Com_FormatTemp("%s/%s_load", "usermaps", zone.name));
    }
    return db_zoneListText;
}

void DB_PostInitHook() {}

void DB_ShutdownHook() {}

void DB_FrameUpdate() {}
