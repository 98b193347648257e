// Zone asset database internals shared by its source files: the asset type
// table and pools, the registry's entries, the zone table, the fastfile
// reader and the zone stream.
#pragma once

#include "database/database.h"
#include "database/db_records.h"

#include <cstdio>
#include <cstring>

// Copies count bytes; records of a few bytes (most zone records, most asset
// headers) are moved inline with two overlapping loads and stores instead
// of a call.
inline void DB_CopyBytes(void *destination, const void *source, uint32_t count)
{
    auto *d = static_cast<uint8_t *>(destination);
    const auto *s = static_cast<const uint8_t *>(source);
    if (count > 16)
    {
        std::memcpy(d, s, count);
    }
    else if (count >= 8)
    {
        uint64_t head, tail;
        std::memcpy(&head, s, 8);
        std::memcpy(&tail, s + count - 8, 8);
        std::memcpy(d, &head, 8);
        std::memcpy(d + count - 8, &tail, 8);
    }
    else if (count >= 4)
    {
        uint32_t head, tail;
        std::memcpy(&head, s, 4);
        std::memcpy(&tail, s + count - 4, 4);
        std::memcpy(d, &head, 4);
        std::memcpy(d + count - 4, &tail, 4);
    }
    else
    {
        for (uint32_t i = 0; i < count; i++)
            d[i] = s[i];
    }
}

// --- Asset types and pools ------------------------------------------------------------

constexpr int XASSET_ENTRY_POOL_SIZE = 32768;
constexpr int DB_ASSET_HASH_SIZE = 32768;
constexpr int DB_COPY_INFO_SIZE = 3072;

typedef void (*DbReleaseHook)(void *header);
typedef void (*DbOverrideHook)(void *destination, const void *source, bool destinationIsDefault);
typedef const char *(*DbNameGetter)(const void *header);
typedef void (*DbNameSetter)(void *header, const char *name);

// One row of the per-type tables.
struct DbAssetTypeInfo
{
    const char *name;         // the type name of messages and "missingasset.csv"
    int32_t headerSize;       // bytes of the header record
    int32_t poolSize;         // 0: the type has no pool
    const char *defaultName;  // "" when the type has no default asset
    int32_t nameOffset;       // byte offset of the name pointer in the header
    DbNameGetter getName;     // null for types without a pool
    DbNameSetter setName;
    DbReleaseHook release;    // null: none
    DbOverrideHook override;  // null: none
};

extern const DbAssetTypeInfo db_assetTypes[ASSET_TYPE_COUNT];

bool DB_IsValidAssetType(int type);
// Threads every pool's free list (once per process is enough; again empties
// them all).
void DB_InitAssetPools();
// Threads the free list of one type's pool over its first poolSize records:
// record i links to record i + 1, the last to none, and the free head is
// record 0 (a type without a pool of records is left empty).
void DB_InitAssetPool(int type, int poolSize);
// Null when the type's pool is empty (or it has none).
void *DB_TakePoolRecord(int type);
void DB_ReturnPoolRecord(int type, void *record);
int DB_FreePoolRecordCount(int type);
// True when address is the start of a header record of the type's pool.
bool DB_IsPoolRecord(int type, const void *address);

// The menu override hook: keeps the window flags of a reloaded menu.
void DB_KeepMenuState(void *destination, const void *source, bool destinationIsDefault);

// --- Registry -------------------------------------------------------------------------------

extern XAssetEntry db_assetEntryPool[XASSET_ENTRY_POOL_SIZE];
extern uint16_t db_assetEntryHash[DB_ASSET_HASH_SIZE];

// The bucket of (type, name).
uint32_t DB_HashAssetName(int type, const char *name);
// The whole 32-bit hash the bucket is cut from.
uint32_t DB_HashAssetNameWhole(int type, const char *name);
// Builds the free-entry list and empties every bucket and the copy queue.
void DB_InitAssetEntries();
int DB_FreeAssetEntryCount();
int DB_CopyQueueCount();
XAssetEntry *DB_CopyQueueEntry(int index);
// The visible entry of that type and name, or null.
XAssetEntry *DB_FindXAssetEntry(int type, const char *name);
XAssetEntry *DB_TakeXAssetEntry(int type, int zoneIndex);
XAssetEntry *DB_MakeDefaultCopy(int type, const char *name);
// Enters an asset read from a zone (sync false) or applies a queued copy
// (sync true: asset is the queued entry's own record).
XAssetEntry *DB_RegisterXAsset(XAsset *asset, bool sync);
void DB_MarkXAssetInUse(int type, const void *header);
// Marks the entry's asset and everything it refers to.
void DB_RunMarkWalk(const XAssetEntry *entry);
void DB_ReleaseZoneAssets(int zoneIndex, bool makeDefaults);
void DB_DropUnusedDefaults();
// Returns every remaining entry (the default copies) to the pools.
void DB_FreeAllAssetEntries();
// Forgets everything a zone that failed to load left in the registry.
void DB_DiscardZoneAssets(int zoneIndex);
void DB_SetCurrentZoneIndex(int zoneIndex);
int DB_CurrentZoneIndex();
void DB_SetImmediateCopy(bool immediate);
// The hooks around a change of asset contents; the "prepared" flag makes
// the preparation run once per change.
bool DB_IsPrepared();
void DB_PrepareAssetChange();
void DB_FinishAssetChange();

// --- Zones ------------------------------------------------------------------------------------

constexpr int DB_MAX_ZONES = 32;
constexpr int DB_ZONE_NAME_SIZE = 64;

struct ZoneEntry
{
    char name[DB_ZONE_NAME_SIZE];  // empty: the slot is free
    int32_t flags;
    int32_t fileSize;  // -1 when unavailable
    int32_t source;
};

struct ZoneLoadRecord
{
    uint16_t index;
    int32_t flags;
    int32_t allocType;
    ZoneMemory zoneMemory;
};

static_assert(sizeof(ZoneEntry) == 76);
static_assert(sizeof(ZoneLoadRecord) == 68);

// Slot 0 stands for "no zone" (the default copies).
extern ZoneEntry db_zones[DB_MAX_ZONES + 1];
extern ZoneLoadRecord db_zoneLoadRecords[DB_MAX_ZONES];
extern int db_zoneLoadCount;

int DB_ZoneFlags(int zoneIndex);
const char *DB_ZoneName(int zoneIndex);
int DB_ZoneAllocType(int flags);

// --- Fastfile reader ----------------------------------------------------------------------------

constexpr uint32_t DB_FASTFILE_VERSION = 387;
constexpr int DB_ZONE_RING_SIZE = 0x80000;
constexpr int DB_ZONE_CHUNK_SIZE = 0x40000;

struct ZoneStreamHeader
{
    uint32_t size;
    uint32_t externalSize;
    uint32_t blockSize[XFILE_BLOCK_COUNT];
};

struct ZoneAssetList
{
    int32_t scriptStringCount;
    uint32_t *scriptStrings;  // per entry: an interned script string (or 0)
    int32_t assetCount;
    XAsset *assets;
};

static_assert(sizeof(ZoneStreamHeader) == 36);
static_assert(sizeof(ZoneAssetList) == 16);

void DB_BeginZoneRead(const char *path, FILE *file, const char *name, ZoneMemory *zoneMemory, void (*beforeRead)(),
                      uint8_t *ring, int allocType);
void DB_ReadZone();
void DB_InflateZoneBytes(void *buffer, uint32_t count);
// Inflates a NUL-terminated string into buffer, which has room for capacity
// bytes; returns its length without the NUL.  A string with no NUL within
// capacity bytes is a corrupt zone: nothing past buffer + capacity is read
// from the stream or written.
uint32_t DB_InflateZoneString(uint8_t *buffer, uint32_t capacity);
// Inflates count NUL-terminated strings that follow one another in the
// stream into buffer (room for capacity bytes), placed one after another;
// starts[i] receives the address of the i-th.  Returns the bytes used, NULs
// included.  The strings are checked as DB_InflateZoneString checks one.
uint32_t DB_InflateZoneStrings(uint8_t *buffer, uint32_t capacity, const char **starts, uint32_t count);
// Ends the inflater and closes the file of the read in progress, if any.
void DB_AbortZoneRead();
void DB_AllocZoneMemory(const uint32_t blockSize[XFILE_BLOCK_COUNT], const char *name, ZoneMemory *zoneMemory,
                        int allocType);
void DB_ClearZoneMemory(ZoneMemory *zoneMemory);
// Settles the pending data of the images read since the last settling.
void DB_SettleImageLoads();
// Called for every image record read from a zone.
void DB_NoteImageRead();
void DB_SetZonesToRead(int count);
int DB_ZonesToRead();
// The name of the zone being read, for messages.
const char *DB_ReadingZoneName();
ZoneAssetList *DB_CurrentZoneAssetList();
// Ends the read and raises the corrupt-file error of the zone being read.
ATTR_NORETURN void DB_ZoneCorrupt();

struct DbLoadProgress
{
    int32_t totalChunks;
    int32_t chunksRead;
    int32_t totalBytes;
    int32_t bytesLoaded;
    bool trackProgress;
};
extern DbLoadProgress db_loadProgress;

// --- Zone stream ----------------------------------------------------------------------------------

// Stored-pointer codes.
constexpr uint32_t DB_STREAM_FOLLOWS = 0xFFFFFFFFu;
constexpr uint32_t DB_STREAM_INSERT = 0xFFFFFFFEu;

constexpr int DB_STREAM_MAX_DEPTH = 64;
constexpr int DB_STREAM_MAX_DEFERRED = 4096;

void DB_StartZoneStream(ZoneMemory *zoneMemory);
int DB_StreamPushBlock(int block);
void DB_StreamPopBlock();
int DB_StreamDepth();
int DB_StreamCurrentBlock();
uint8_t *DB_StreamCursor();
uint8_t *DB_StreamAlign(uint32_t alignMinusOne);
void DB_StreamAdvance(uint32_t count);
void DB_StreamRead(bool atStart, void *address, uint64_t count);
int DB_StreamDeferredCount();
void DB_StreamReadDeferred();
// *field already holds the address the string is read to.
void DB_StreamReadString(const char **field);
void DB_StreamReadInternedString(uint32_t *field);
void DB_StreamRemapScriptString(uint16_t *field);
void DB_MarkScriptStringInUse(const uint16_t *field);
uint32_t *DB_StreamReservePointerSlot();
// The address a stored offset names, checked to hold byteCount bytes inside
// its block.
uint8_t *DB_StreamOffsetAddress(uint32_t stored, uint64_t byteCount);
// field = the address of a stored offset (byteCount bytes must fit).
void DB_StreamResolveOffset(void **field, uint64_t byteCount);
// The same for elements of the given alignment, which the address must have.
void DB_StreamResolveAlignedOffset(void **field, uint64_t byteCount, uint32_t alignMinusOne);
// field = the address of a stored offset of a zero-terminated string.
void DB_StreamResolveStringOffset(const char **field);
// field = the header held in the pointer slot a stored offset names.
void DB_StreamResolveSlot(int type, XAssetHeader *field);
// {count, strings} of list, and the strings, interned.
void DB_StreamReadScriptStringList(bool atStart, ZoneAssetList *list);

// Field kinds of the asset layouts.
// `string`: 0 null; -1 follows; else an offset.
void DB_StreamLoadString(const char **field);
// count adjacent `string` fields, read as one after another would be; the
// strings that follow in a row are read in one go.
void DB_StreamLoadStrings(const char **fields, int64_t count);
// `array`: a nonzero field is followed by count elements of elementSize
// bytes; returns the elements (null when none follow).
void *DB_StreamLoadArray(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize);
// `array or offset`: -1 as `array`, any other nonzero value an offset;
// returns the elements when they follow now, else null.
void *DB_StreamLoadArrayOrOffset(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize);

// `block 1` field: runtime space of count elements, zero-filled, taken while
// the runtime block is pushed; nothing is read.  A null field stays null.
void *DB_StreamLoadRuntime(void **field, uint32_t alignMinusOne, int64_t count, uint32_t elementSize);

// The value a pointer field was stored with, before the reader replaced it.
inline uint32_t DB_StoredPointer(const void *field)
{
    uint32_t value;
    std::memcpy(&value, field, sizeof(value));
    return value;
}

// True when [address, address + byteCount) lies inside one of the blocks
// of the zone being read.
bool DB_StreamHoldsAddress(const void *address, uint64_t byteCount);
// True when text is a zero-terminated string inside one of those blocks.
bool DB_StreamHoldsString(const char *text);

// A pointer field of a record, as the generic readers take it.
template <class T>
void **DB_PointerField(T **field)
{
    return static_cast<void **>(static_cast<void *>(field));
}

// Root readers: one per asset type with a zone reader.
typedef void (*DbRootReader)(bool atStart, XAssetHeader *field);
// The full form: the record goes to the temp block, its data to the blocks
// its reader pushes; recordReader reads the record's pointed data.
void DB_StreamReadAssetRoot(int type, bool atStart, XAssetHeader *field, void (*recordReader)(void *record));
// The same, entering the record under registerType and then handing the
// registered header to afterRegister (when set).
void DB_StreamReadAssetRootAs(int type, int registerType, bool atStart, XAssetHeader *field,
                              void (*recordReader)(void *record), void (*afterRegister)(void *header));
XAssetHeader DB_RegisterLoadedXAsset(int type, void *header);
// `asset` field of a record (already read with the record): the referenced
// type's root reader.
void DB_StreamLoadAssetField(int type, void **field);
template <class T>
void DB_StreamLoadAsset(int type, T **field)
{
    DB_StreamLoadAssetField(type, DB_PointerField(field));
}
// `sound` field: the alias list of the stored name (the default sound when
// none is loaded).
void DB_StreamLoadSound(SoundAliasList **field);
// `effect name` field: the effect of the stored name (the default effect
// when none is loaded).
void DB_StreamLoadFxName(FxDef **field);
// For an array placed earlier in the zone and shared by offset: each
// asset pointer it holds must be null or a header of the type, since the
// mark walks follow them.
void DB_StreamCheckSharedAssets(int type, void *const *pointers, int64_t count);
void DB_StreamReadAsset(bool atStart, XAsset *asset);
void DB_StreamReadAssetHeader(bool atStart, XAsset *asset);
// A zone's asset list: its record, its script strings and its assets (the
// zone reader reads its own list with it).
void DB_StreamReadZoneAssetList(bool atStart, ZoneAssetList *list);
// Array forms: the whole array is read first (when atStart), then each
// element by its element reader; a negative count is a corrupt zone.  Header
// references of one type (a type without a zone reader is a corrupt zone),
// XAsset entries (as an asset list holds them) and asset lists.
void DB_StreamReadAssetRootArray(int type, bool atStart, XAssetHeader *fields, int64_t count);
void DB_StreamReadAssetArray(bool atStart, XAsset *assets, int64_t count);
void DB_StreamReadZoneAssetListArray(bool atStart, ZoneAssetList *lists, int64_t count);

// Root readers of the text assets.
void DB_ReadLocalizeRoot(bool atStart, XAssetHeader *field);
void DB_ReadRawFileRoot(bool atStart, XAssetHeader *field);
void DB_ReadStringTableRoot(bool atStart, XAssetHeader *field);
void DB_ReadPackIndexRoot(bool atStart, XAssetHeader *field);
void DB_ReadMapEntsRoot(bool atStart, XAssetHeader *field);

// Root readers of the physics, model, render, weapon and effect assets.
void DB_ReadPhysPresetRoot(bool atStart, XAssetHeader *field);
void DB_ReadPhysConstraintsRoot(bool atStart, XAssetHeader *field);
void DB_ReadDestructibleDefRoot(bool atStart, XAssetHeader *field);
void DB_ReadXAnimRoot(bool atStart, XAssetHeader *field);
void DB_ReadXModelRoot(bool atStart, XAssetHeader *field);
void DB_ReadMaterialRoot(bool atStart, XAssetHeader *field);
void DB_ReadTechniqueSetRoot(bool atStart, XAssetHeader *field);
void DB_ReadImageRoot(bool atStart, XAssetHeader *field);
void DB_ReadWeaponRoot(bool atStart, XAssetHeader *field);
void DB_ReadFxRoot(bool atStart, XAssetHeader *field);
void DB_ReadImpactFxRoot(bool atStart, XAssetHeader *field);

// Root readers of the world, interface and sound assets.
void DB_ReadClipMapRoot(bool atStart, XAssetHeader *field);
void DB_ReadComMapRoot(bool atStart, XAssetHeader *field);
void DB_ReadGameMapSpRoot(bool atStart, XAssetHeader *field);
void DB_ReadGameMapMpRoot(bool atStart, XAssetHeader *field);
void DB_ReadLightDefRoot(bool atStart, XAssetHeader *field);
void DB_ReadGfxWorldRoot(bool atStart, XAssetHeader *field);
void DB_ReadFontRoot(bool atStart, XAssetHeader *field);
void DB_ReadMenuListRoot(bool atStart, XAssetHeader *field);
void DB_ReadMenuRoot(bool atStart, XAssetHeader *field);
void DB_ReadSoundRoot(bool atStart, XAssetHeader *field);
void DB_ReadLoadedSoundRoot(bool atStart, XAssetHeader *field);
void DB_ReadSndDriverGlobalsRoot(bool atStart, XAssetHeader *field);

// Deepest nesting of records that hold their own kind inline (path-tree
// children, the cells of portals): a zone nesting deeper is refused.
constexpr int DB_MAX_RECORD_NESTING = 64;

// --- Mark walks ----------------------------------------------------------------------------------

// Marks a loaded asset in use with everything it refers to; a header that
// is not a record of the type's pool is left alone.
void DB_MarkAssetTree(int type, const void *header);
void DB_MarkSoundTree(const SoundAliasList *sound);
void DB_MarkPhysConstraintsTree(const PhysConstraints *constraints);
// One constraint of a constraint set or of the clip map: its strings and
// material are read (marked) alike in both.
void DB_LoadPhysConstraint(PhysConstraint *constraint);
void DB_MarkPhysConstraint(const PhysConstraint &constraint);
void DB_MarkDestructibleDefTree(const DestructibleDef *def);
void DB_MarkXAnimTree(const XAnimClip *clip);
void DB_MarkXModelTree(const XModel *model);
void DB_MarkMaterialTree(const Material *material);
void DB_MarkWeaponTree(const WeaponDef *weapon);
void DB_MarkFxTree(const FxDef *fx);
void DB_MarkImpactFxTree(const FxImpactTable *table);
void DB_MarkClipMapTree(const void *clipMap);
void DB_MarkGameMapTree(const GameMap *map);
void DB_MarkLightDefTree(const LightDef *def);
void DB_MarkGfxWorldTree(const GfxWorld *world);
void DB_MarkFontTree(const Font *font);
void DB_MarkMenuListTree(const MenuList *list);
void DB_MarkMenuTree(const Menu *menu);

// --- Collision map ----------------------------------------------------------------------------------
// The clip map record (asset types 11 and 12, 332 bytes) is the world
// collision's CollisionMap (collision/collision.h); the reader walks it in
// place.

constexpr int DYN_ENT_POSE_SIZE = 32;
constexpr int DYN_ENT_PHYSICS_STATE_SIZE = 16;
constexpr int DYN_ENT_SERVER_STATE_SIZE = 8;
constexpr int DYN_ENT_COLLISION_SIZE = 32;

// Bytes of the walkable-edge bits of numTriangles triangles: one bit per
// edge, rounded to whole 32-bit words.
inline int64_t DB_WalkableBitBytes(int64_t numTriangles) { return ((numTriangles * 3 + 31) >> 3) & ~3ll; }
