// Asset types: their numbers, names, header sizes, default assets and hooks,
// and the fixed pools that hold the header records of every type.
#include "database/db_local.h"

#include "animation/animation.h"
#include "collision/collision.h"
#include "universal/com_compiledout.h"

#include <algorithm>
#include <cstring>

namespace
{
// --- Name access ---------------------------------------------------------------------------

template <int Offset>
const char *DB_GetNameAt(const void *header)
{
    // The offset is a template argument, so each instance is a plain function that fits the type
    // table. The result is the pointer held in the record, not a copy of the text.
    const char *name;
    std::memcpy(&name, static_cast<const uint8_t *>(header) + Offset, sizeof(name));
    return name;
}

template <int Offset>
void DB_SetNameAt(void *header, const char *name)
{
    // Only the pointer is stored, so the text must live as long as the record uses it.
    std::memcpy(static_cast<uint8_t *>(header) + Offset, &name, sizeof(name));
}

// --- Hooks ----------------------------------------------------------------------------------

// Releasing a model hands each of its surfaces to the render side's release.
void DB_ReleaseModel(void *header) { XModel_ReleaseSurfaces(static_cast<XModel *>(header)); }
// A sound alias list hands its alias array to the sound system's release hook
// (compiled out on a dedicated server).
void DB_ReleaseSoundAliases(void *header) { DB_SoundAssetReleasedHook(static_cast<SoundAliasList *>(header)->head); }
void DB_ReleaseNothing(void *) {}
void DB_CheckCollisionRelease(void *) { CM_CheckCollisionNotInUse(); }
void DB_CheckWorldRelease(void *) { Com_CheckWorldNotInUse(); }
void DB_OverrideNothing(void *, const void *, bool) {}

// --- Pools -------------------------------------------------------------------------------------

struct DbAssetPool
{
    // First free record, null when none is left. The list needs no memory of its own: the first
    // bytes of a free record hold the address of the next free one.
    uint8_t *freeHead;
    uint8_t *records;
    // Length of the free list; taking and returning a record must each change it together with
    // freeHead.
    int32_t freeCount;
};

// Header records of every pooled type, each pool one static array.
template <int Type, int Size, int Count>
struct DbPoolStorage
{
    alignas(16) static inline uint8_t records[Size * Count];
};

// The single-record types use one fixed record of the subsystem that reads
// the asset: the collision map (types 11 and 12), the common world (13), the
// game map (15) and the renderer world (17).
alignas(16) uint8_t db_gameWorldRecord[44];
// The 800 bytes here and the 44 of the game map record must match the header sizes in
// db_assetTypes.
alignas(16) uint8_t db_gfxWorldRecord[800];

// Starts zeroed, so a pooled type yields no record until DB_InitAssetPool has linked its free
// list.
DbAssetPool db_pools[ASSET_TYPE_COUNT];

// Gives null for game_map_sp, which DB_IsSingleRecordType still counts as single-record, so taking
// a record of that type yields null.
uint8_t *DB_FixedRecord(int type)
{
    switch (type)
    {
    case ASSET_TYPE_COL_MAP_SP:
    case ASSET_TYPE_COL_MAP_MP:
        // Both collision map types share this one record, so filling it for one type overwrites
        // what the other had there.
        return reinterpret_cast<uint8_t *>(&cm);
    case ASSET_TYPE_COM_MAP:
        return reinterpret_cast<uint8_t *>(&comMap);
    case ASSET_TYPE_GAME_MAP_MP:
        return db_gameWorldRecord;
    case ASSET_TYPE_GFX_MAP:
        return db_gfxWorldRecord;
    default:
        return nullptr;
    }
}

// Types with one fixed record, or none at all (game_map_sp).
bool DB_IsSingleRecordType(int type)
{
    // Covers types 11 to 15 and 17. Type 16, map_ents, is left out because it has an ordinary pool
    // of two records; snddriverglobals also uses a pool, though of one record.
    return (type >= ASSET_TYPE_COL_MAP_SP && type <= ASSET_TYPE_GAME_MAP_MP) || type == ASSET_TYPE_GFX_MAP;
}

// Template arguments must be constants, hence one case for each type. Each case repeats the type
// number, header size and pool size of its db_assetTypes row, and both places must change
// together: free lists and range checks use the table's numbers on this storage. Types without a
// pool give null.
uint8_t *DB_PoolRecords(int type)
{
    switch (type)
    {
    case 0:
        return DbPoolStorage<0, 12, 64>::records;
    case 1:
        return DbPoolStorage<1, 48, 64>::records;
    case 2:
        return DbPoolStorage<2, 2440, 64>::records;
    case 3:
        return DbPoolStorage<3, 20, 64>::records;
    case 4:
        return DbPoolStorage<4, 88, 4096>::records;
    case 5:
        return DbPoolStorage<5, 228, 1000>::records;
    case 6:
        return DbPoolStorage<6, 112, 2048>::records;
    case 7:
        return DbPoolStorage<7, 248, 4096>::records;
    case 8:
        return DbPoolStorage<8, 36, 2400>::records;
    case 9:
        return DbPoolStorage<9, 12, 16000>::records;
    case 10:
        return DbPoolStorage<10, 12, 1600>::records;
    case 16:
        return DbPoolStorage<16, 12, 2>::records;
    case 18:
        return DbPoolStorage<18, 16, 32>::records;
    case 20:
        return DbPoolStorage<20, 24, 16>::records;
    case 21:
        return DbPoolStorage<21, 12, 128>::records;
    case 22:
        return DbPoolStorage<22, 288, 640>::records;
    case 23:
        return DbPoolStorage<23, 8, 10240>::records;
    case 24:
        return DbPoolStorage<24, 2476, 256>::records;
    case 25:
        return DbPoolStorage<25, 23556, 1>::records;
    case 26:
        return DbPoolStorage<26, 36, 400>::records;
    case 27:
        return DbPoolStorage<27, 8, 4>::records;
    case 32:
        return DbPoolStorage<32, 12, 1024>::records;
    case 33:
        return DbPoolStorage<33, 16, 50>::records;
    case 34:
        return DbPoolStorage<34, 28, 16>::records;
    default:
        return nullptr;
    }
}

// Copying the bytes avoids any demand on the alignment or declared type of the record being read.
uint32_t DB_LoadWord(const uint8_t *address)
{
    uint32_t value;
    std::memcpy(&value, address, sizeof(value));
    return value;
}

void DB_StoreWord(uint8_t *address, uint32_t value) { std::memcpy(address, &value, sizeof(value)); }

const uint8_t *DB_LoadPointer(const uint8_t *address)
{
    const uint8_t *value;
    std::memcpy(&value, address, sizeof(value));
    return value;
}
}  // namespace

// Fills the two name-access columns of a row. The offset must equal the number in the column
// before it, such as 32 for image and 4 for localize.
#define DB_NAMED(offset) DB_GetNameAt<offset>, DB_SetNameAt<offset>

// Indexed by type number, so the rows must keep the order of XAssetType. The columns are name,
// header size, pool size, default asset name, name offset, name getter and setter, release hook
// and override hook. Types without header records have sizes of 0, offset -1 and null functions.
const DbAssetTypeInfo db_assetTypes[ASSET_TYPE_COUNT] = {
    {"xmodelpieces", 12, 64, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"physpreset", 48, 64, "default", 0, DB_NAMED(0), nullptr, nullptr},
    {"physconstraints", 2440, 64, "default", 0, DB_NAMED(0), nullptr, nullptr},
    {"destructibledef", 20, 64, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"xanim", 88, 4096, "void", 0, DB_NAMED(0), nullptr, nullptr},
    {"xmodel", 228, 1000, "void", 0, DB_NAMED(0), DB_ReleaseModel, nullptr},
    {"material", 112, 2048, "$default", 0, DB_NAMED(0), nullptr, nullptr},
    {"techset", 248, 4096, "default", 0, DB_NAMED(0), DB_ReleaseNothing, nullptr},
    {"image", 36, 2400, "$white", 32, DB_NAMED(32), DB_ReleaseNothing, nullptr},
    {"sound", 12, 16000, "null", 0, DB_NAMED(0), DB_ReleaseSoundAliases, nullptr},
    {"loaded_sound", 12, 1600, "null.wav", 0, DB_NAMED(0), nullptr, nullptr},
    {"col_map_sp", 332, 1, "", 0, DB_NAMED(0), DB_CheckCollisionRelease, nullptr},
    {"col_map_mp", 332, 1, "", 0, DB_NAMED(0), DB_CheckCollisionRelease, nullptr},
    {"com_map", 64, 1, "", 0, DB_NAMED(0), DB_CheckWorldRelease, nullptr},
    {"game_map_sp", 44, 1, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"game_map_mp", 44, 1, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"map_ents", 12, 2, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"gfx_map", 800, 1, "", 0, DB_NAMED(0), DB_ReleaseNothing, nullptr},
    {"lightdef", 16, 32, "light_dynamic", 0, DB_NAMED(0), nullptr, nullptr},
    {"ui_map", 0, 0, "", -1, nullptr, nullptr, nullptr, nullptr},
    {"font", 24, 16, "fonts/consolefont", 0, DB_NAMED(0), nullptr, nullptr},
    {"menufile", 12, 128, "ui/default.menu", 0, DB_NAMED(0), nullptr, nullptr},
    {"menu", 288, 640, "default_menu", 0, DB_NAMED(0), nullptr, DB_KeepMenuState},
    {"localize", 8, 10240, "CGAME_UNKNOWN", 4, DB_NAMED(4), nullptr, nullptr},
    {"weapon", 2476, 256, "defaultweapon_mp", 0, DB_NAMED(0), nullptr, DB_OverrideNothing},
    {"snddriverglobals", 23556, 1, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"fx", 36, 400, "misc/missing_fx", 0, DB_NAMED(0), nullptr, nullptr},
    {"impactfx", 8, 4, "default", 0, DB_NAMED(0), nullptr, nullptr},
    {"aitype", 0, 0, "", -1, nullptr, nullptr, nullptr, nullptr},
    {"mptype", 0, 0, "", -1, nullptr, nullptr, nullptr, nullptr},
    {"character", 0, 0, "", -1, nullptr, nullptr, nullptr, nullptr},
    {"xmodelalias", 0, 0, "", -1, nullptr, nullptr, nullptr, nullptr},
    {"rawfile", 12, 1024, "", 0, DB_NAMED(0), nullptr, nullptr},
    {"stringtable", 16, 50, "mp/defaultStringTable.csv", 0, DB_NAMED(0), nullptr, nullptr},
    {"packindex", 28, 16, "", 0, DB_NAMED(0), DB_ReleaseNothing, nullptr},
};

#undef DB_NAMED

bool DB_IsValidAssetType(int type) { return type >= 0 && type < ASSET_TYPE_COUNT; }

const char *DB_XAssetTypeName(int type) { return DB_IsValidAssetType(type) ? db_assetTypes[type].name : ""; }

// A result of 0 means either a number out of range or a type without header records, such as
// ui_map.
int DB_XAssetHeaderSize(int type) { return DB_IsValidAssetType(type) ? db_assetTypes[type].headerSize : 0; }

// Gives null for a bad type, a null header or a type without a name getter, so callers must be
// ready for null.
const char *DB_HeaderName(int type, const void *header)
{
    if (!DB_IsValidAssetType(type) || !header || !db_assetTypes[type].getName)
        return nullptr;
    return db_assetTypes[type].getName(header);
}

const char *DB_XAssetName(const XAsset *asset) { return DB_HeaderName(asset->type, asset->header.data); }

void DB_RenameXAsset(XAsset *asset, const char *name)
{
    // A type or header that can't be named is skipped silently.
    if (DB_IsValidAssetType(asset->type) && asset->header.data && db_assetTypes[asset->type].setName)
        db_assetTypes[asset->type].setName(asset->header.data, name);
}

// Links all records into a fresh free list. Records taken earlier become free again without any
// release hook being run, so none may still be in use.
void DB_InitAssetPool(int type, int poolSize)
{
    if (!DB_IsValidAssetType(type))
        return;
    DbAssetPool &pool = db_pools[type];
    // Cleared before the checks, so a type without storage or with a size of 0 is left as an empty
    // pool.
    pool = DbAssetPool{};
    uint8_t *records = DB_PoolRecords(type);
    // The caller may ask for fewer records than the table gives, but never gets more, since the
    // static array ends there.
    poolSize = std::min(poolSize, db_assetTypes[type].poolSize);
    if (!records || poolSize <= 0)
        return;
    const int size = db_assetTypes[type].headerSize;
    // With 3 records of 12 bytes, record 0 gets the address of byte 12, record 1 that of byte 24,
    // and record 2 gets null below to end the list.
    for (int i = 0; i < poolSize - 1; i++)
    {
        uint8_t *next = records + (i + 1) * size;
        std::memcpy(records + i * size, &next, sizeof(next));
    }
    uint8_t *none = nullptr;
    std::memcpy(records + (poolSize - 1) * size, &none, sizeof(none));
    pool.records = records;
    pool.freeHead = records;
    pool.freeCount = poolSize;
}

void DB_InitAssetPools()
{
    for (int type = 0; type < ASSET_TYPE_COUNT; type++)
        DB_InitAssetPool(type, db_assetTypes[type].poolSize);
}

// Gives null when the pool is empty. The record isn't cleared: it still holds the free-list link
// and whatever its last user left, so the caller must fill it completely.
void *DB_TakePoolRecord(int type)
{
    if (!DB_IsValidAssetType(type))
        return nullptr;
    // A fixed record is handed out on every call, with no note of whether it is already in use.
    if (DB_IsSingleRecordType(type))
        return DB_FixedRecord(type);
    DbAssetPool &pool = db_pools[type];
    uint8_t *record = pool.freeHead;
    if (!record)
        return nullptr;
    uint8_t *next;
    // The link lies inside the record, so it must be read before the caller overwrites it.
    std::memcpy(&next, record, sizeof(next));
    pool.freeHead = next;
    pool.freeCount--;
    // Records come back in any order, so the next one is seldom in the cache:
    // fetching it now spares the next registration the wait.
    if (next)
        __builtin_prefetch(next, 1);
    return record;
}

// The record must come from this type's pool and be returned only once; neither is checked here. A
// second return in a row would link the record to itself, and the pool would then hand it out
// again and again.
void DB_ReturnPoolRecord(int type, void *record)
{
    if (!DB_IsValidAssetType(type) || !record || DB_IsSingleRecordType(type))
        return;
    DbAssetPool &pool = db_pools[type];
    // This overwrites the first bytes of the record, where most types keep their name pointer, so
    // the name must be read beforehand. The old head has to be saved here before freeHead moves.
    // The record returned last is the next one taken.
    std::memcpy(record, &pool.freeHead, sizeof(pool.freeHead));
    pool.freeHead = static_cast<uint8_t *>(record);
    pool.freeCount++;
}

int DB_FreePoolRecordCount(int type)
{
    // For single-record types 0 doesn't mean exhausted, as DB_TakePoolRecord can still give their
    // fixed record.
    if (!DB_IsValidAssetType(type) || DB_IsSingleRecordType(type))
        return 0;
    return db_pools[type].freeCount;
}

// Tells whether the address is the start of a record of this type. Free and used records both
// count, so it doesn't show that the record holds an asset.
bool DB_IsPoolRecord(int type, const void *address)
{
    if (!DB_IsValidAssetType(type) || !address)
        return false;
    if (DB_IsSingleRecordType(type))
        return address == DB_FixedRecord(type);
    const uint8_t *records = DB_PoolRecords(type);
    if (!records)
        return false;
    const auto *p = static_cast<const uint8_t *>(address);
    const int size = db_assetTypes[type].headerSize;
    // The end comes from the table's pool size, even if DB_InitAssetPool linked fewer records.
    if (p < records || p >= records + static_cast<size_t>(size) * db_assetTypes[type].poolSize)
        return false;
    // Rejects addresses inside a record: for xmodel, with 228 bytes each, offset 456 is record 2,
    // while 460 leaves a remainder of 4.
    return (p - records) % size == 0;
}

// A reloaded menu keeps the window flags its current version has, and its
// items keep theirs (matched by window name); no item stays marked by the
// flag of value 2.
void DB_KeepMenuState(void *destination, const void *source, bool)
{
    // Byte offsets into the records. WINDOW_FLAGS applies to the menu and to its items alike, and
    // MENU_ITEMS is the last pointer of the 288-byte menu record.
    constexpr int WINDOW_FLAGS = 80;
    constexpr int MENU_ITEM_COUNT = 164;
    constexpr int MENU_ITEMS = 284;
    // State flows from destination, the current version, into source, the new one, so the const
    // has to be cast away to write there.
    auto *src = static_cast<uint8_t *>(const_cast<void *>(source));
    const auto *dst = static_cast<const uint8_t *>(destination);

    // The menu's own flags are copied whole; the bit of value 2 is cleared for items only.
    DB_StoreWord(src + WINDOW_FLAGS, DB_LoadWord(dst + WINDOW_FLAGS));

    const int srcCount = static_cast<int32_t>(DB_LoadWord(src + MENU_ITEM_COUNT));
    const int dstCount = static_cast<int32_t>(DB_LoadWord(dst + MENU_ITEM_COUNT));
    const uint8_t *srcItems = DB_LoadPointer(src + MENU_ITEMS);
    const uint8_t *dstItems = DB_LoadPointer(dst + MENU_ITEMS);
    if (!srcItems)
        return;
    for (int i = 0; i < srcCount; i++)
    {
        // The item array holds 4-byte pointers, hence the step of 4. Null slots are skipped in
        // both versions.
        auto *item = const_cast<uint8_t *>(DB_LoadPointer(srcItems + i * 4));
        if (!item)
            continue;
        // The first word of an item points to its window name. An item without a name can't be
        // matched and keeps its own flags, apart from the bit cleared below.
        const char *name = reinterpret_cast<const char *>(DB_LoadPointer(item));
        if (name && dstItems)
        {
            for (int j = 0; j < dstCount; j++)
            {
                const uint8_t *old = DB_LoadPointer(dstItems + j * 4);
                if (!old)
                    continue;
                const char *oldName = reinterpret_cast<const char *>(DB_LoadPointer(old));
                // The comparison is case-sensitive and the first match wins, so new items that
                // share a name all take the flags of the first old item so named.
                if (oldName && !std::strcmp(oldName, name))
                {
                    DB_StoreWord(item + WINDOW_FLAGS, DB_LoadWord(old + WINDOW_FLAGS));
                    break;
                }
            }
        }
        // Done after the copy, which could bring the bit back from the old item, and for unmatched
        // items too. Flags of 7 become 5.
        DB_StoreWord(item + WINDOW_FLAGS, DB_LoadWord(item + WINDOW_FLAGS) & ~2u);
    }
}
