// Zone asset database, as the engine core and the file system reach it.
#pragma once

#include "universal/q_shared.h"

// Declares the part of the asset database that its callers use: lookups by type and name, zone
// loading and unloading, and load-state queries. A lookup returns an XAssetHeader, and the member
// to read is the one that fits the type asked for. The enum values, record layouts and signatures
// repeat those of database/database.h and must stay equal to them. One source file can't include
// both headers, since each defines the same types.
enum XAssetType : int32_t
{
    ASSET_TYPE_SOUND = 9,
    ASSET_TYPE_LOCALIZE_ENTRY = 23,
    ASSET_TYPE_RAWFILE = 32,
    ASSET_TYPE_STRINGTABLE = 33,
};

struct LocalizedString
{
    const char *value;
    const char *name;
};

struct RawFile
{
    const char *name;
    int32_t len;
    const char *buffer;
};

struct StringTable
{
    const char *name;
    int32_t columnCount;
    int32_t rowCount;
    // Cells run row by row: with columnCount 3, the cell at column 1, row 2 is values[1 + 2 * 3],
    // so values[7].
    const char **values;
};

struct SoundAlias;
struct SoundAliasList
{
    const char *aliasName;
    SoundAlias *head;
    int32_t count;
};

union XAssetHeader
{
    void *data;
    RawFile *rawfile;
    StringTable *stringTable;
    LocalizedString *localize;
    SoundAliasList *sound;
};

struct XZoneInfo
{
    const char *name;
    int32_t allocFlags;
    int32_t freeFlags;
};

// The sizes hold only with 4-byte pointers: RawFile is 4 + 4 + 4 = 12.
static_assert(sizeof(LocalizedString) == 8);
static_assert(sizeof(RawFile) == 12);
static_assert(sizeof(StringTable) == 16);
static_assert(sizeof(SoundAliasList) == 12);

void DB_AddUsermapFolder(const char *mapName);
bool DB_DefaultXAssetExists(XAssetType type);
void DB_ForEachXAsset(XAssetType type, void (*callback)(XAssetHeader header, void *context), void *context,
                      bool includeOverridden);
void DB_FrameUpdate();
int DB_GetLoadingZoneMemType();
uint32_t DB_GetZoneFileSize(const char *zoneName, int source);
bool DB_IsZoneLoading();
int DB_ListXAssetsOfType(XAssetType type, XAssetHeader *headers, int capacity);
void DB_LoadLocalizedZone(const char *mapName);
void DB_LoadZoneList(const XZoneInfo *zones, int count, int sync);
bool DB_LocalizedCodeZoneLoaded();
XAssetHeader DB_LookupXAssetHeader(XAssetType type, const char *name, bool logMissing);
bool DB_ModZoneExists();
void DB_PostInitHook();
void DB_ResetInUseFlags();
void DB_ResetLoadProgress(int value);
void DB_SetInitInProgress(bool inProgress);
void DB_ShutdownHook();
void DB_UnloadAllZones();
bool DB_XAssetUsesDefault(XAssetType type, const char *name);
