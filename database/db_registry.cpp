// The asset registry: every asset read from a zone is entered here by type
// and name.  Lookups hand out default copies for missing names, zones with
// higher flags override the assets of lower ones (the versions are kept in
// override chains), and replacing an asset copies the new contents into the
// header record callers already hold, so header addresses stay valid.
#include "universal/com_startup.h"
#include "database/db_local.h"

#include "animation/animation.h"
#include "effects/effects.h"
#include "filesystem/filesystem.h"
#include "filesystem/snd_alias.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"
#include "universal/sys_main.h"
#include "universal/sys_services.h"

#include <cctype>
#include <cstring>

XAssetEntry db_assetEntryPool[XASSET_ENTRY_POOL_SIZE];
uint16_t db_assetEntryHash[DB_ASSET_HASH_SIZE];

namespace
{
uint16_t db_freeAssetEntryHead;
int32_t db_freeAssetEntryCount;
XAssetEntry *db_copyInfo[DB_COPY_INFO_SIZE];
int32_t db_copyInfoCount;
int32_t db_currentZoneIndex;
bool db_immediateCopy;
bool db_prepared;
bool db_missingAssetFileOpened;

uint16_t DB_EntryIndex(const XAssetEntry *entry) { return static_cast<uint16_t>(entry - db_assetEntryPool); }

XAssetEntry *DB_Entry(uint16_t index) { return &db_assetEntryPool[index]; }

const char *DB_EntryName(const XAssetEntry *entry)
{
    const char *name = DB_HeaderName(entry->asset.type, entry->asset.header.data);
    return name ? name : "";
}

int DB_HeaderSize(int type) { return db_assetTypes[type].headerSize; }

bool DB_HasDefaultName(int type) { return db_assetTypes[type].defaultName[0] != 0; }

void DB_FreeAssetEntry(XAssetEntry *entry)
{
    DB_ReturnPoolRecord(entry->asset.type, entry->asset.header.data);
    entry->asset.header.data = nullptr;
    entry->asset.type = static_cast<XAssetType>(db_freeAssetEntryHead);
    entry->zoneIndex = 0;
    entry->inUse = 0;
    entry->nextHash = 0;
    entry->nextOverride = 0;
    entry->nameTag = 0;
    db_freeAssetEntryHead = DB_EntryIndex(entry);
    db_freeAssetEntryCount++;
}

// One bit per bucket that may hold entries: set when an entry is linked in,
// cleared when a walk finds the bucket empty.  The table is mostly empty, so
// walks over every asset visit the marked buckets only.
constexpr uint32_t DB_BUCKET_WORDS = DB_ASSET_HASH_SIZE / 32;
uint32_t db_bucketMayHold[DB_BUCKET_WORDS];

// The first bucket at or after `from` that holds entries, in table order, or
// DB_ASSET_HASH_SIZE.  Walks call it again after each bucket, so a bucket
// filled ahead of the walk is still reached.
uint32_t DB_NextBucket(uint32_t from)
{
    uint32_t word = from >> 5;
    if (word >= DB_BUCKET_WORDS)
        return DB_ASSET_HASH_SIZE;
    uint32_t bits = db_bucketMayHold[word] & (~0u << (from & 31));
    for (;;)
    {
        while (!bits)
        {
            if (++word == DB_BUCKET_WORDS)
                return DB_ASSET_HASH_SIZE;
            bits = db_bucketMayHold[word];
        }
        const uint32_t bucket = (word << 5) | static_cast<uint32_t>(__builtin_ctz(bits));
        if (db_assetEntryHash[bucket])
            return bucket;
        const uint32_t bit = 1u << (bucket & 31);
        db_bucketMayHold[word] &= ~bit;
        bits &= ~bit;
    }
}

// The name hash before it is cut to a bucket: its low bits pick the bucket,
// the bits above them make the entry's name tag.  Names that compare equal
// hash alike (the hash folds letter case too), so entries whose tags differ
// cannot match and their names are not read.
uint32_t DB_BucketOfHash(uint32_t hash) { return hash & (DB_ASSET_HASH_SIZE - 1); }

uint16_t DB_NameTagOfHash(uint32_t hash) { return static_cast<uint16_t>(hash >> 15); }

// False when the bucket is surely empty.  The bitmap is a few KB and stays in
// the cache where the 64 KB of bucket heads do not: a look-up or link that
// meets an unmarked bucket does not wait for its head to be fetched.
bool DB_BucketMayHold(uint32_t bucket) { return (db_bucketMayHold[bucket >> 5] >> (bucket & 31)) & 1u; }

void DB_LinkIntoBucketAt(XAssetEntry *entry, uint32_t nameHash)
{
    const uint32_t bucket = DB_BucketOfHash(nameHash);
    uint16_t &head = db_assetEntryHash[bucket];
    entry->nextHash = DB_BucketMayHold(bucket) ? head : 0;
    entry->nameTag = DB_NameTagOfHash(nameHash);
    head = DB_EntryIndex(entry);
    db_bucketMayHold[bucket >> 5] |= 1u << (bucket & 31);
}

void DB_LinkIntoBucket(XAssetEntry *entry, const char *name)
{
    DB_LinkIntoBucketAt(entry, DB_HashAssetNameWhole(entry->asset.type, name));
}

// The visible entry of that type and name in its bucket, or null.
XAssetEntry *DB_FindInBucket(int type, const char *name, uint32_t nameHash)
{
    const uint32_t bucket = DB_BucketOfHash(nameHash);
    if (!DB_BucketMayHold(bucket))
        return nullptr;
    const uint16_t tag = DB_NameTagOfHash(nameHash);
    for (uint16_t index = db_assetEntryHash[bucket]; index; index = db_assetEntryPool[index].nextHash)
    {
        XAssetEntry *entry = &db_assetEntryPool[index];
        if (entry->asset.type == type && entry->nameTag == tag && !I_CompareCaseless(DB_EntryName(entry), name))
            return entry;
    }
    return nullptr;
}

void DB_CopyHeader(int type, void *destination, const void *source)
{
    if (destination != source)
        DB_CopyBytes(destination, source, static_cast<uint32_t>(DB_HeaderSize(type)));
}

// The source of a type's default copies: the entry named by the default
// name, followed down its override chain to the version of the zone with the
// lowest flags.  Versions of excludedZone (being released) do not count.
const void *DB_FindDefaultSource(int type, int excludedZone)
{
    if (!DB_HasDefaultName(type))
        return nullptr;
    const XAssetEntry *entry = DB_FindXAssetEntry(type, db_assetTypes[type].defaultName);
    const void *source = nullptr;
    for (; entry; entry = entry->nextOverride ? DB_Entry(entry->nextOverride) : nullptr)
    {
        if (excludedZone && entry->zoneIndex == excludedZone)
            continue;
        source = entry->asset.header.data;
    }
    return source;
}

void DB_PrintAssetName(XAssetHeader header, void *context)
{
    const int type = *static_cast<const int *>(context);
    const char *name = DB_HeaderName(type, header.data);
    Com_PrintToChannel(CON_CHANNEL_DONTFILTER, "%s\n", name ? name : "");
}

void DB_LogMissingAsset(int type, const char *name)
{
    if (type == ASSET_TYPE_SOUND || type == ASSET_TYPE_MENU || type == ASSET_TYPE_LOCALIZE_ENTRY ||
        type == ASSET_TYPE_SNDDRIVERGLOBALS)
        return;
    char line[1024];
    if (type == ASSET_TYPE_WEAPON)
        Com_FormatBuffer(line, sizeof(line), "%s,mp/%s\n", "weapon", name);
    else
        Com_FormatBuffer(line, sizeof(line), "%s,%s\n", DB_XAssetTypeName(type), name);

    Sys_AcquireLock(CRITSECT_MISSING_ASSET);
    FileHandle file;
    if (!db_missingAssetFileOpened)
    {
        file = FS_FOpenFileWrite("missingasset.csv");
        if (file)
            db_missingAssetFileOpened = true;
    }
    else
    {
        file = FS_FOpenFileAppend("missingasset.csv");
    }
    if (file)
    {
        FS_WriteBuffer(line, static_cast<int>(std::strlen(line)), file);
        FS_CloseHandle(file);
    }
    Sys_ReleaseLock(CRITSECT_MISSING_ASSET);
}

void DB_QueueCopy(XAssetEntry *entry)
{
    if (db_immediateCopy)
    {
        DB_RegisterXAsset(&entry->asset, true);
        return;
    }
    if (db_copyInfoCount >= DB_COPY_INFO_SIZE)
        Sys_Error("g_copyInfo exceeded");
    db_copyInfo[db_copyInfoCount++] = entry;
}

// Unlinks the entry at *link from its bucket, releases it and frees it.
void DB_RemoveVisibleEntry(uint16_t *link, bool runReleaseHook)
{
    XAssetEntry *entry = DB_Entry(*link);
    *link = entry->nextHash;
    if (runReleaseHook && db_assetTypes[entry->asset.type].release)
        db_assetTypes[entry->asset.type].release(entry->asset.header.data);
    DB_FreeAssetEntry(entry);
}

void DB_ReleaseZoneAssetsInternal(int zoneIndex, bool makeDefaults, bool stopWithoutDefault)
{
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        uint16_t &bucket = db_assetEntryHash[b];
        uint16_t *link = &bucket;
        while (*link)
        {
            XAssetEntry *entry = DB_Entry(*link);
            const int type = entry->asset.type;
            const DbAssetTypeInfo &info = db_assetTypes[type];
            if (entry->zoneIndex == zoneIndex)
            {
                if (makeDefaults && entry->inUse)
                    DB_RunMarkWalk(entry);
                if (info.release)
                    info.release(entry->asset.header.data);
                // The next version takes the entry's place.  A zone may hold
                // several versions of one asset, so the hand-over repeats
                // until a version of another zone is in place.
                while (entry->zoneIndex == zoneIndex && entry->nextOverride)
                {
                    XAssetEntry *next = DB_Entry(entry->nextOverride);
                    if (info.override)
                        info.override(entry->asset.header.data, next->asset.header.data, entry->zoneIndex == 0);
                    DB_CopyHeader(type, entry->asset.header.data, next->asset.header.data);
                    entry->zoneIndex = next->zoneIndex;
                    entry->nextOverride = next->nextOverride;
                    DB_FreeAssetEntry(next);
                }
                if (entry->zoneIndex == zoneIndex)
                {
                    const void *source = makeDefaults ? DB_FindDefaultSource(type, zoneIndex) : nullptr;
                    if (source)
                    {
                        const char *name = DB_HeaderName(type, entry->asset.header.data);
                        DB_CopyHeader(type, entry->asset.header.data, source);
                        if (info.setName)
                            info.setName(entry->asset.header.data, name);
                        entry->zoneIndex = 0;
                    }
                    else
                    {
                        DB_RemoveVisibleEntry(link, false);
                        if (makeDefaults && stopWithoutDefault && DB_HasDefaultName(type))
                            Sys_Error("Could not load default asset for asset type '%s'", info.name);
                        continue;
                    }
                }
            }
            // Older versions that came from the zone go with it.
            uint16_t *chain = &entry->nextOverride;
            while (*chain)
            {
                XAssetEntry *version = DB_Entry(*chain);
                if (version->zoneIndex != zoneIndex)
                {
                    chain = &version->nextOverride;
                    continue;
                }
                *chain = version->nextOverride;
                if (info.release)
                    info.release(version->asset.header.data);
                DB_FreeAssetEntry(version);
            }
            link = &entry->nextHash;
        }
    }
}
}  // namespace

namespace
{
// What each byte adds to a name's hash: A-Z fold to a-z and '\\' to '/'; a
// byte of 0x80 and above counts as the negative value of its signed char.
struct DbNameHashBytes
{
    uint32_t value[256];

    constexpr DbNameHashBytes() : value()
    {
        for (int b = 0; b < 256; b++)
        {
            int c = b < 128 ? b : b - 256;
            if (c >= 'A' && c <= 'Z')
                c += 'a' - 'A';
            else if (c == '\\')
                c = '/';
            value[b] = static_cast<uint32_t>(c);
        }
    }
};

constexpr DbNameHashBytes db_nameHashBytes;
}  // namespace

uint32_t DB_HashAssetNameWhole(int type, const char *name)
{
    // The hash runs over every name of every zone: the length first, then
    // four bytes a step (h * 31^4 + a * 31^3 + b * 31^2 + c * 31 + d is four
    // steps of h * 31 + byte), each byte folded by table.
    const auto *p = reinterpret_cast<const unsigned char *>(name);
    const uint32_t *fold = db_nameHashBytes.value;
    uint32_t hash = static_cast<uint32_t>(type);
    size_t left = std::strlen(name);
    for (; left >= 4; left -= 4, p += 4)
        hash = hash * 923521u + fold[p[0]] * 29791u + fold[p[1]] * 961u + fold[p[2]] * 31u + fold[p[3]];
    for (; left; left--, p++)
        hash = hash * 31 + fold[*p];
    return hash;
}

uint32_t DB_HashAssetName(int type, const char *name) { return DB_BucketOfHash(DB_HashAssetNameWhole(type, name)); }

void DB_InitAssetEntries()
{
    std::memset(db_assetEntryPool, 0, sizeof(db_assetEntryPool));
    std::memset(db_assetEntryHash, 0, sizeof(db_assetEntryHash));
    std::memset(db_bucketMayHold, 0, sizeof(db_bucketMayHold));
    for (int i = 1; i < XASSET_ENTRY_POOL_SIZE - 1; i++)
        db_assetEntryPool[i].asset.type = static_cast<XAssetType>(i + 1);
    db_assetEntryPool[XASSET_ENTRY_POOL_SIZE - 1].asset.type = static_cast<XAssetType>(0);
    db_freeAssetEntryHead = 1;
    db_freeAssetEntryCount = XASSET_ENTRY_POOL_SIZE - 1;
    db_copyInfoCount = 0;
}

int DB_FreeAssetEntryCount() { return db_freeAssetEntryCount; }

int DB_CopyQueueCount() { return db_copyInfoCount; }

XAssetEntry *DB_CopyQueueEntry(int index) { return db_copyInfo[index]; }

XAssetEntry *DB_FindXAssetEntry(int type, const char *name)
{
    if (!DB_IsValidAssetType(type) || !name)
        return nullptr;
    return DB_FindInBucket(type, name, DB_HashAssetNameWhole(type, name));
}

XAssetEntry *DB_TakeXAssetEntry(int type, int zoneIndex)
{
    if (!db_freeAssetEntryHead)
        Com_RaiseError(ERR_DROP, "Could not allocate asset - increase XASSET_ENTRY_POOL_SIZE");
    XAssetEntry *entry = DB_Entry(db_freeAssetEntryHead);
    void *record = DB_TakePoolRecord(type);
    if (!record)
    {
        // The entry stays free: nothing was taken.
        const DbAssetTypeInfo &info = db_assetTypes[type];
        Com_PrintErrorToChannel(CON_CHANNEL_ERROR, "Exceeded limit of %d '%s' assets.\n", info.poolSize, info.name);
        DB_ForEachXAsset(static_cast<XAssetType>(type), DB_PrintAssetName, &type, true);
        Com_RaiseError(ERR_DROP, "Exceeded limit of %d '%s' assets.\n", info.poolSize, info.name);
    }
    db_freeAssetEntryHead = static_cast<uint16_t>(entry->asset.type);
    db_freeAssetEntryCount--;
    // Entries come back in any order: fetching the next free one now spares
    // the next registration the wait for it.
    if (db_freeAssetEntryHead)
        __builtin_prefetch(DB_Entry(db_freeAssetEntryHead), 1);
    entry->asset.type = static_cast<XAssetType>(type);
    entry->asset.header.data = record;
    entry->zoneIndex = static_cast<uint8_t>(zoneIndex);
    entry->inUse = 0;
    entry->nextHash = 0;
    entry->nextOverride = 0;
    entry->nameTag = 0;
    return entry;
}

XAssetEntry *DB_MakeDefaultCopy(int type, const char *name)
{
    const DbAssetTypeInfo &info = db_assetTypes[type];
    const void *source = DB_FindDefaultSource(type, 0);
    if (!source)
    {
        if (type == ASSET_TYPE_COL_MAP_SP || type == ASSET_TYPE_COL_MAP_MP)
            Com_RaiseError(
                ERR_DROP,
                "Couldn't find the bsp for this map.  Please build the fast file associated with %s and try again.",
                name);
        Com_RaiseError(ERR_DROP, "Could not load default asset '%s' for asset type '%s'.\nTried to load asset '%s'.",
                       info.defaultName, info.name, name);
    }
    XAssetEntry *entry = DB_TakeXAssetEntry(type, 0);
    DB_CopyHeader(type, entry->asset.header.data, source);
    if (type == ASSET_TYPE_SOUND)
    {
        // A default sound has no aliases of its own.
        entry->asset.header.sound->head = nullptr;
        entry->asset.header.sound->count = 0;
    }
    DB_LinkIntoBucket(entry, name);
    // The name must outlive the caller's buffer.
    const char *kept = Scr_StringText(Scr_InternString(name, 4, 0), 0);
    info.setName(entry->asset.header.data, kept);
    entry->inUse = 1;
    return entry;
}

XAssetEntry *DB_RegisterXAsset(XAsset *asset, bool sync)
{
    const int type = asset->type;
    const DbAssetTypeInfo &info = db_assetTypes[type];
    const char *name = DB_HeaderName(type, asset->header.data);
    if (!name)
        name = "";
    // ",name" refers to an asset that another zone brings.
    const bool reference = name[0] == ',';
    if (reference)
        name++;

    // One hash serves the look-up and the linking.
    const uint32_t nameHash = DB_HashAssetNameWhole(type, name);
    XAssetEntry *existing = DB_IsValidAssetType(type) ? DB_FindInBucket(type, name, nameHash) : nullptr;
    XAssetEntry *entry;
    if (!sync)
    {
        if (reference)
            return existing ? existing : DB_MakeDefaultCopy(type, name);
        entry = DB_TakeXAssetEntry(type, db_currentZoneIndex);
        DB_CopyHeader(type, entry->asset.header.data, asset->header.data);
    }
    else
    {
        // The queued entry's own record: its XAsset is the entry's first member.
        entry = reinterpret_cast<XAssetEntry *>(asset);
    }

    if (!existing)
    {
        DB_LinkIntoBucketAt(entry, nameHash);
        return entry;
    }

    if (existing->zoneIndex == 0)
    {
        if (!sync)
        {
            DB_QueueCopy(entry);
            return existing;
        }
        if (existing->inUse)
            DB_RunMarkWalk(existing);
        if (info.override)
            info.override(existing->asset.header.data, entry->asset.header.data, true);
        DB_CopyHeader(type, existing->asset.header.data, entry->asset.header.data);
        existing->zoneIndex = entry->zoneIndex;
        DB_FreeAssetEntry(entry);
        return existing;
    }

    if (!DB_HasDefaultName(type) && type != ASSET_TYPE_RAWFILE && type != ASSET_TYPE_MAP_ENTS)
    {
        const char *existingZone = DB_ZoneName(existing->zoneIndex);
        const char *newZone = DB_ZoneName(entry->zoneIndex);
        char nameCopy[256];
        I_CopyBounded(nameCopy, name, sizeof(nameCopy));
        DB_FreeAssetEntry(entry);
        Com_RaiseError(ERR_DROP, "Attempting to override asset '%s' from zone '%s' with zone '%s'", nameCopy,
                       existingZone, newZone);
    }

    const int flags = DB_ZoneFlags(entry->zoneIndex);
    if (flags < DB_ZoneFlags(existing->zoneIndex))
    {
        // Chained behind the versions of zones with higher flags.
        XAssetEntry *previous = existing;
        while (previous->nextOverride && DB_ZoneFlags(DB_Entry(previous->nextOverride)->zoneIndex) > flags)
            previous = DB_Entry(previous->nextOverride);
        entry->nextOverride = previous->nextOverride;
        previous->nextOverride = DB_EntryIndex(entry);
        return existing;
    }

    if (!sync)
    {
        DB_QueueCopy(entry);
        return existing;
    }
    if (existing->inUse)
        DB_RunMarkWalk(existing);
    entry->nextOverride = existing->nextOverride;
    existing->nextOverride = DB_EntryIndex(entry);
    // Swap contents: holders of the existing header see the new version; the
    // older one lives on in the chain.
    alignas(16) static uint8_t previous[23556];
    DB_CopyHeader(type, previous, existing->asset.header.data);
    if (info.override)
        info.override(existing->asset.header.data, entry->asset.header.data, false);
    DB_CopyHeader(type, existing->asset.header.data, entry->asset.header.data);
    DB_CopyHeader(type, entry->asset.header.data, previous);
    const uint8_t zoneIndex = existing->zoneIndex;
    existing->zoneIndex = entry->zoneIndex;
    entry->zoneIndex = zoneIndex;
    return existing;
}

XAssetHeader DB_LookupXAssetHeader(XAssetType type, const char *name, bool logMissing)
{
    XAssetHeader header;
    header.data = nullptr;
    if (!DB_IsValidAssetType(type) || !name)
        return header;
    if (XAssetEntry *entry = DB_FindXAssetEntry(type, name))
    {
        entry->inUse = 1;
        return entry->asset.header;
    }
    if (logMissing && Dvar_GetInt(com_developer))
        DB_LogMissingAsset(type, name);
    if (type == ASSET_TYPE_LOCALIZE_ENTRY || type == ASSET_TYPE_RAWFILE)
        return header;
    return DB_MakeDefaultCopy(type, name)->asset.header;
}

bool DB_XAssetUsesDefault(XAssetType type, const char *name)
{
    const XAssetEntry *entry = DB_FindXAssetEntry(type, name);
    return !entry || entry->zoneIndex == 0;
}

bool DB_DefaultXAssetExists(XAssetType type)
{
    if (!DB_IsValidAssetType(type))
        return false;
    return DB_FindDefaultSource(type, 0) != nullptr;
}

void DB_ForEachXAsset(XAssetType type, void (*callback)(XAssetHeader header, void *context), void *context,
                      bool includeOverridden)
{
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        const uint16_t head = db_assetEntryHash[b];
        for (uint16_t index = head; index;)
        {
            const XAssetEntry *entry = DB_Entry(index);
            index = entry->nextHash;
            if (entry->asset.type != type)
                continue;
            callback(entry->asset.header, context);
            if (!includeOverridden)
                continue;
            for (uint16_t version = entry->nextOverride; version;)
            {
                const XAssetEntry *older = DB_Entry(version);
                version = older->nextOverride;
                callback(older->asset.header, context);
            }
        }
    }
}

int DB_ListXAssetsOfType(XAssetType type, XAssetHeader *headers, int capacity)
{
    int count = 0;
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        const uint16_t head = db_assetEntryHash[b];
        for (uint16_t index = head; index; index = db_assetEntryPool[index].nextHash)
        {
            const XAssetEntry *entry = DB_Entry(index);
            if (entry->asset.type != type)
                continue;
            if (headers)
            {
                if (count >= capacity)
                    return count;
                headers[count] = entry->asset.header;
            }
            count++;
        }
    }
    return count;
}

void DB_MarkXAssetInUse(int type, const void *header)
{
    // The two collision map types share one mark function.
    const int markType = type == ASSET_TYPE_COL_MAP_SP ? ASSET_TYPE_COL_MAP_MP : type;
    const char *name = DB_HeaderName(type, header);
    if (!name)
        return;
    for (uint16_t index = db_assetEntryHash[DB_HashAssetName(markType, name)]; index;
         index = db_assetEntryPool[index].nextHash)
    {
        XAssetEntry *entry = DB_Entry(index);
        if (entry->asset.type == markType && entry->asset.header.data == header)
        {
            entry->inUse = 1;
            return;
        }
    }
}

void DB_RunMarkWalk(const XAssetEntry *entry) { DB_MarkAssetTree(entry->asset.type, entry->asset.header.data); }

void DB_ResetInUseFlags()
{
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        const uint16_t head = db_assetEntryHash[b];
        for (uint16_t index = head; index; index = db_assetEntryPool[index].nextHash)
            db_assetEntryPool[index].inUse = 0;
    }
}

void DB_PropagateMarksOfType(XAssetType type)
{
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        const uint16_t head = db_assetEntryHash[b];
        for (uint16_t index = head; index; index = db_assetEntryPool[index].nextHash)
        {
            XAssetEntry *entry = DB_Entry(index);
            if (entry->asset.type != type || !entry->inUse)
                continue;
            DB_RunMarkWalk(entry);
            entry->inUse = 0;
        }
    }
}

void DB_OverwriteXModel(const char *destinationName, const char *sourceName)
{
    void *destination = DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, destinationName, true).data;
    const void *source = DB_LookupXAssetHeader(ASSET_TYPE_XMODEL, sourceName, true).data;
    const DbAssetTypeInfo &info = db_assetTypes[ASSET_TYPE_XMODEL];
    const char *name = info.getName(destination);
    if (info.override)
        info.override(destination, source, false);
    DB_CopyHeader(ASSET_TYPE_XMODEL, destination, source);
    info.setName(destination, name);
}

void DB_ResolveFxReference(void **field)
{
    if (*field)
        *field = DB_LookupXAssetHeader(ASSET_TYPE_FX, static_cast<const char *>(*field), true).data;
}

void DB_ReleaseZoneAssets(int zoneIndex, bool makeDefaults)
{
    DB_ReleaseZoneAssetsInternal(zoneIndex, makeDefaults, true);
}

void DB_DropUnusedDefaults()
{
    Scr_StringListTransferUser(4, 8, 0);
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        const uint16_t head = db_assetEntryHash[b];
        for (uint16_t index = head; index; index = db_assetEntryPool[index].nextHash)
        {
            const XAssetEntry *entry = DB_Entry(index);
            if (entry->zoneIndex)
                DB_RunMarkWalk(entry);
        }
    }
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        uint16_t &bucket = db_assetEntryHash[b];
        uint16_t *link = &bucket;
        while (*link)
        {
            XAssetEntry *entry = DB_Entry(*link);
            if (entry->zoneIndex)
            {
                link = &entry->nextHash;
                continue;
            }
            if (!entry->inUse)
            {
                DB_RemoveVisibleEntry(link, false);
                continue;
            }
            // The name may lie in memory of a zone about to go.
            const int type = entry->asset.type;
            const char *kept = Scr_StringText(Scr_InternString(DB_EntryName(entry), 4, 0), 0);
            db_assetTypes[type].setName(entry->asset.header.data, kept);
            link = &entry->nextHash;
        }
    }
    Scr_StringListReleaseUser(0, 8);
}

void DB_FreeAllAssetEntries()
{
    for (uint32_t b = DB_NextBucket(0); b < DB_ASSET_HASH_SIZE; b = DB_NextBucket(b + 1))
    {
        uint16_t &bucket = db_assetEntryHash[b];
        while (bucket)
        {
            XAssetEntry *entry = DB_Entry(bucket);
            while (entry->nextOverride)
            {
                XAssetEntry *version = DB_Entry(entry->nextOverride);
                entry->nextOverride = version->nextOverride;
                DB_FreeAssetEntry(version);
            }
            DB_RemoveVisibleEntry(&bucket, false);
        }
    }
}

void DB_DiscardZoneAssets(int zoneIndex)
{
    int kept = 0;
    for (int i = 0; i < db_copyInfoCount; i++)
    {
        if (db_copyInfo[i]->zoneIndex == zoneIndex)
            DB_FreeAssetEntry(db_copyInfo[i]);
        else
            db_copyInfo[kept++] = db_copyInfo[i];
    }
    db_copyInfoCount = kept;
    DB_ReleaseZoneAssetsInternal(zoneIndex, true, false);
    DB_DropUnusedDefaults();
}

void DB_SetCurrentZoneIndex(int zoneIndex) { db_currentZoneIndex = zoneIndex; }

int DB_CurrentZoneIndex() { return db_currentZoneIndex; }

void DB_SetImmediateCopy(bool immediate) { db_immediateCopy = immediate; }

bool DB_IsPrepared() { return db_prepared; }

void DB_PrepareAssetChange()
{
    if (db_prepared)
        return;
    db_prepared = true;
    Com_RelinkSoundAliasRefs();
    DObj_SaveAllForAssetReload();
    FX_RewindAllSystems();
}

void DB_FinishAssetChange()
{
    db_prepared = false;
    Com_UnlinkSoundAliasRefs();
    DObj_RestoreAllAfterAssetReload();
    FX_RespawnAllMarkedEffects();
}

void DB_SyncXAssets()
{
    if (DB_IsZoneLoading())
        Com_FatalWithPendingError();
    if (db_copyInfoCount)
    {
        DB_PrepareAssetChange();
        // Each entry leaves the queue before it is applied.
        const int count = db_copyInfoCount;
        db_copyInfoCount = 0;
        for (int i = 0; i < count; i++)
            DB_RegisterXAsset(&db_copyInfo[i]->asset, true);
        DB_FinishAssetChange();
    }
    BG_RefreshWeaponAmmoPools();
}
