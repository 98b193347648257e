// Stand-in for the zone asset database until the zone reader is built: no
// zone ever loads, so every lookup misses.
#include "database/db.h"

void DB_AddUsermapFolder(const char *) {}

bool DB_DefaultXAssetExists(XAssetType) { return false; }

void DB_ForEachXAsset(XAssetType, void (*)(XAssetHeader, void *), void *, bool) {}

void DB_FrameUpdate() {}

int DB_GetLoadingZoneMemType() { return 0; }

uint32_t DB_GetZoneFileSize(const char *, int) { return 0; }

bool DB_IsZoneLoading() { return false; }

int DB_ListXAssetsOfType(XAssetType, XAssetHeader *, int) { return 0; }

void DB_LoadLocalizedZone(const char *) {}

void DB_LoadZoneList(const XZoneInfo *, int, int) {}

bool DB_LocalizedCodeZoneLoaded() { return false; }

XAssetHeader DB_LookupXAssetHeader(XAssetType, const char *, bool)
{
    XAssetHeader header;
    header.data = nullptr;
    return header;
}

bool DB_ModZoneExists() { return false; }

void DB_PostInitHook() {}

void DB_ResetInUseFlags() {}

void DB_ResetLoadProgress(int) {}

void DB_SetInitInProgress(bool) {}

void DB_ShutdownHook() {}

void DB_UnloadAllZones() {}

bool DB_XAssetUsesDefault(XAssetType, const char *) { return true; }
