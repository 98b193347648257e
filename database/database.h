// Zone asset database: fastfiles read into typed asset pools, a registry that
// finds assets by type and name (with default copies for missing names and
// override chains between zones), and the zone list that loads and unloads
// the zones of the running map.
//
// Every asset record declared here is the 32-bit memory image that a zone
// holds: offsets and sizes are part of the zone file format.
#pragma once

#include "universal/base.h"

enum XAssetType : int32_t
{
    ASSET_TYPE_XMODELPIECES = 0,
    ASSET_TYPE_PHYSPRESET = 1,
    ASSET_TYPE_PHYSCONSTRAINTS = 2,
    ASSET_TYPE_DESTRUCTIBLEDEF = 3,
    ASSET_TYPE_XANIM = 4,
    ASSET_TYPE_XMODEL = 5,
    ASSET_TYPE_MATERIAL = 6,
    ASSET_TYPE_TECHSET = 7,
    ASSET_TYPE_IMAGE = 8,
    ASSET_TYPE_SOUND = 9,
    ASSET_TYPE_LOADED_SOUND = 10,
    ASSET_TYPE_COL_MAP_SP = 11,
    ASSET_TYPE_COL_MAP_MP = 12,
    ASSET_TYPE_COM_MAP = 13,
    ASSET_TYPE_GAME_MAP_SP = 14,
    ASSET_TYPE_GAME_MAP_MP = 15,
    ASSET_TYPE_MAP_ENTS = 16,
    ASSET_TYPE_GFX_MAP = 17,
    ASSET_TYPE_LIGHTDEF = 18,
    ASSET_TYPE_UI_MAP = 19,
    ASSET_TYPE_FONT = 20,
    ASSET_TYPE_MENUFILE = 21,
    ASSET_TYPE_MENU = 22,
    ASSET_TYPE_LOCALIZE_ENTRY = 23,
    ASSET_TYPE_WEAPON = 24,
    ASSET_TYPE_SNDDRIVERGLOBALS = 25,
    ASSET_TYPE_FX = 26,
    ASSET_TYPE_IMPACTFX = 27,
    ASSET_TYPE_AITYPE = 28,
    ASSET_TYPE_MPTYPE = 29,
    ASSET_TYPE_CHARACTER = 30,
    ASSET_TYPE_XMODELALIAS = 31,
    ASSET_TYPE_RAWFILE = 32,
    ASSET_TYPE_STRINGTABLE = 33,
    ASSET_TYPE_PACKINDEX = 34,
    ASSET_TYPE_COUNT = 35,
};

// --- Text asset records ---------------------------------------------------------

struct LocalizedString
{
    const char *value;
    const char *name;
};

struct RawFile
{
    const char *name;
    int32_t len;         // bytes of text, without the terminating zero
    const char *buffer;  // the whole text, zero-terminated
};

struct StringTable
{
    const char *name;
    int32_t columnCount;
    int32_t rowCount;
    const char **values;  // cell (column, row) at column + row * columnCount; null for an empty cell
};

struct PackIndexEntry
{
    uint8_t data[12];
};

struct PackIndex
{
    const char *name;
    uint8_t reserved0[8];
    int32_t entryCount;
    uint8_t reserved1[8];
    PackIndexEntry *entries;
};

struct MapEnts
{
    const char *name;
    const char *entityText;
    int32_t entityTextLength;
};

struct SoundAlias;
struct SoundAliasList
{
    const char *aliasName;
    SoundAlias *head;
    int32_t count;
};

static_assert(sizeof(LocalizedString) == 8);
static_assert(sizeof(RawFile) == 12);
static_assert(sizeof(StringTable) == 16);
static_assert(sizeof(PackIndexEntry) == 12);
static_assert(sizeof(PackIndex) == 28);
static_assert(sizeof(MapEnts) == 12);
static_assert(sizeof(SoundAliasList) == 12);

// Records owned by other subsystems; the database only moves them as bytes of
// the sizes its type table gives.
struct XModelPieces;
struct PhysPreset;
struct PhysConstraints;
struct DestructibleDef;
struct XAnimClip;
struct XModel;
struct Material;
struct MaterialTechniqueSet;
struct GfxImage;
struct LoadedSound;
struct CollisionMap;
struct ComMap;
struct GameMap;
struct GfxWorld;
struct LightDef;
struct Font;
struct MenuList;
struct Menu;
struct WeaponDef;
struct SndDriverGlobals;
struct FxDef;
struct FxImpactTable;

union XAssetHeader
{
    void *data;
    XModelPieces *xmodelPieces;
    PhysPreset *physPreset;
    PhysConstraints *physConstraints;
    DestructibleDef *destructibleDef;
    XAnimClip *xanim;
    XModel *model;
    Material *material;
    MaterialTechniqueSet *techniqueSet;
    GfxImage *image;
    SoundAliasList *sound;
    LoadedSound *loadedSound;
    CollisionMap *clipMap;
    ComMap *comWorld;
    GameMap *gameWorld;
    MapEnts *mapEnts;
    GfxWorld *gfxWorld;
    LightDef *lightDef;
    Font *font;
    MenuList *menuList;
    Menu *menu;
    LocalizedString *localize;
    WeaponDef *weapon;
    SndDriverGlobals *sndDriverGlobals;
    FxDef *fx;
    FxImpactTable *impactFx;
    RawFile *rawfile;
    StringTable *stringTable;
    PackIndex *packIndex;
};

// What a zone lists: a type and its header (in the stream, a stored pointer).
struct XAsset
{
    XAssetType type;
    XAssetHeader header;
};

// One registry entry.  While the entry is free, asset.type holds the index of
// the next free entry.
struct XAssetEntry
{
    XAsset asset;
    uint8_t zoneIndex;  // 0: a default copy made for a missing name
    uint8_t inUse;
    uint16_t nextHash;      // next entry of the same bucket, 0 for none
    uint16_t nextOverride;  // next (older or lower) version of the same asset, 0 for none
    uint16_t nameTag;       // of a linked entry: high bits of its name hash, tested before the names
};

static_assert(sizeof(XAssetHeader) == 4);
static_assert(sizeof(XAsset) == 8);
static_assert(sizeof(XAssetEntry) == 16);

// --- Zone memory ------------------------------------------------------------------

enum XZoneMemoryBlock : int32_t
{
    XFILE_BLOCK_TEMP = 0,
    XFILE_BLOCK_RUNTIME = 1,
    XFILE_BLOCK_LARGE_RUNTIME = 2,
    XFILE_BLOCK_PHYSICAL_RUNTIME = 3,
    XFILE_BLOCK_VIRTUAL = 4,
    XFILE_BLOCK_LARGE = 5,
    XFILE_BLOCK_PHYSICAL = 6,
    XFILE_BLOCK_COUNT = 7,
};

struct ZoneMemoryBlock
{
    uint8_t *data;  // null while size is 0
    uint32_t size;
};

struct ZoneMemory
{
    ZoneMemoryBlock blocks[XFILE_BLOCK_COUNT];
};

static_assert(sizeof(ZoneMemoryBlock) == 8);
static_assert(sizeof(ZoneMemory) == 56);

// One element of a list of zones to load: a null name only frees.
struct XZoneInfo
{
    const char *name;
    int32_t allocFlags;
    int32_t freeFlags;
};
typedef XZoneInfo ZoneInfo;

static_assert(sizeof(XZoneInfo) == 12);

// Zone file sources.
constexpr int DB_ZONE_SOURCE_ZONE = 0;      // "<install>/zone/<language>/"
constexpr int DB_ZONE_SOURCE_MOD = 1;       // "<install>/<fs_game>/"
constexpr int DB_ZONE_SOURCE_USERMAPS = 2;  // "<install>/usermaps/<map>/"

// --- Registry ------------------------------------------------------------------------

// Finds an asset by type and name (letter case ignored) and marks it in use.
// A missing name gives null for "localize" and "rawfile", and otherwise a
// copy of the type's default asset registered under the name; with logMissing
// and developer set the miss is appended to "missingasset.csv".
XAssetHeader DB_LookupXAssetHeader(XAssetType type, const char *name, bool logMissing);
bool DB_XAssetUsesDefault(XAssetType type, const char *name);
bool DB_DefaultXAssetExists(XAssetType type);
// Calls back for every visible asset of the type, bucket by bucket; with
// includeOverridden also for the versions chained behind each.
void DB_ForEachXAsset(XAssetType type, void (*callback)(XAssetHeader header, void *context), void *context,
                      bool includeOverridden);
// Stores the visible assets of the type, at most capacity of them, and
// returns how many were stored (with a null list: how many there are).
int DB_ListXAssetsOfType(XAssetType type, XAssetHeader *headers, int capacity);
// Applies every queued override copy.
void DB_SyncXAssets();
void DB_ResetInUseFlags();
// Copies one model's record over another's, keeping the destination's name.
void DB_OverwriteXModel(const char *destinationName, const char *sourceName);
void DB_PropagateMarksOfType(XAssetType type);
// Replaces an effect name held in *field by the effect asset of that name.
void DB_ResolveFxReference(void **field);
// Zone-stream loader of the sound-alias reference that Com_ResolveSoundAlias
// made current (Com_CurrentSoundAliasRef): afterwards the slot points to the
// alias name record.
void DB_LoadSoundAliasRef(int mode);
const char *DB_XAssetTypeName(int type);
int DB_XAssetHeaderSize(int type);
const char *DB_XAssetName(const XAsset *asset);
void DB_RenameXAsset(XAsset *asset, const char *name);
const char *DB_HeaderName(int type, const void *header);

// --- Zones -----------------------------------------------------------------------------

void DB_LoadZoneList(const XZoneInfo *zones, int count, int sync);
void DB_LoadLocalizedZone(const char *mapName);
void DB_LoadPendingZone();
void DB_UnloadAllZones();
void DB_AddUsermapFolder(const char *mapName);
bool DB_ModZoneExists();
bool DB_ZoneFileExists(const char *zoneName, int source);
uint32_t DB_GetZoneFileSize(const char *zoneName, int source);
// Writes the path of a zone file of a source into buffer; writes nothing for
// an unknown source.
void DB_BuildZonePath(const char *zoneName, int source, int size, char *buffer);
bool DB_IsZoneLoading();
int DB_GetLoadingZoneMemType();
bool DB_IsZoneNameLoaded(const char *zoneName);
bool DB_IsZoneFlagsLoaded(int flags);
void DB_SetInitInProgress(bool inProgress);
bool DB_IsInitInProgress();
// The file sizes and the names of the loaded zones, blank-separated, for the
// server's referenced-fastfile lists (one shared buffer: use at once).
const char *DB_ListLoadedZoneSizes();
const char *DB_ListLoadedZoneNames();
void DB_PostInitHook();
void DB_ShutdownHook();
void DB_FrameUpdate();

// Adler-32 of length bytes continuing from adler (1 begins a new checksum):
// the check value that ends a zone's zlib stream.
uint32_t DB_Adler32(uint32_t adler, const uint8_t *data, uint32_t length);

// --- Load progress ---------------------------------------------------------------------

void DB_ResetLoadProgress(int track);
int DB_CountLoadedBytes(int count);
float DB_GetZoneLoadFraction();
bool DB_AllZonesRead();
bool DB_LocalizedCodeZoneLoaded();
void DB_ClearLocalizedCodeZoneLoaded();
