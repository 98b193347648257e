/*
 * Links entity numbers, animation trees, weapon definitions and map zones to the subsystems that
 * hold them. Entity lookups go through slot maps in which slot 0 means no object. Trees are
 * allocated and freed through the same MT block allocator. The weapon owner mark is the only state
 * kept between calls that steers behaviour: a release reloads the assets only when its owner
 * matches the mark.
 */
#include "universal/com_gamedata.h"

#include "animation/animation.h"
#include "database/database.h"
#include "playersim/playersim.h"
#include "script/script.h"
#include "server/server.h"
#include "universal/com_startup.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

namespace
{
int32_t com_weaponDefsOwner;

void *Com_AllocAnimTreeBlock(int size) { return MT_AllocBlock(size, "Com_AllocAnimTree", 0); }
}  // namespace

DObj *DObj_FindForServerEntity(int entityNumber)
{
    if (entityNumber < 0 || entityNumber >= DOBJ_SERVER_SLOT_COUNT)
        return nullptr;
    uint16_t slot = dobj_serverSlotMap[entityNumber];
    return slot ? DObj_RecordAtSlot(slot) : nullptr;
}

// Gives null for an unmapped entity, a number out of range or a nonzero row. Client 0x800000 still
// reaches row 0, since its low 23 bits are 0.
DObj *DObj_FindForClientEntity(int entityNumber, int localClient)
{
    // The map holds one row; only the low 23 bits of the client number count.
    int row = localClient & 0x7fffff;
    if (row != 0 || entityNumber < 0 || entityNumber >= DOBJ_CLIENT_SLOT_COUNT)
        return nullptr;
    uint16_t slot = dobj_clientSlotMap[row][entityNumber];
    return slot ? DObj_RecordAtSlot(slot) : nullptr;
}

XAnimTree *Com_AllocAnimTree(XAnimSet *animSet) { return XAnim_AllocTree(animSet, Com_AllocAnimTreeBlock); }

void Com_FreeAnimTree(XAnimTree *tree) { XAnim_ReleaseTree(tree, MT_FreeBlock, 0); }

void Com_SetWeaponDefsOwner(int owner) { com_weaponDefsOwner = owner; }

void Com_ReleaseWeaponDefs(int owner)
{
    if (com_weaponDefsOwner != owner)
        return;
    // The mark is cleared before the reload, so a second release by the same nonzero owner does
    // nothing.
    com_weaponDefsOwner = 0;
    BG_ReloadWeaponAssets();
}

int Com_WeaponDefsOwner() { return com_weaponDefsOwner; }

void Com_LoadMapZone(const char *mapName)
{
    DB_ResetLoadProgress(0);
    DB_AddUsermapFolder(mapName);
    DB_LoadLocalizedZone(mapName);
    XZoneInfo zone = {mapName, 16, 80};
    DB_LoadZoneList(&zone, 1, 0);
}

void Com_LoadMapLoadZone(const char *mapName)
{
    static char zoneName[64];
    DB_ResetLoadProgress(0);
    Com_FormatBuffer(zoneName, sizeof(zoneName), "%s_load", mapName);
    XZoneInfo zone = {zoneName, 32, 352};
    DB_LoadZoneList(&zone, 1, 0);
}

bool Com_IsMenuLevel()
{
    // Compares five characters without regard to case, so "Menu_main" counts too; with no server
    // running the answer is false.
    return Dvar_GetBool(com_svRunning) && !I_CompareCaselessN(Dvar_GetString(sv_mapname), "menu_", 5);
}

void Com_SyncBeforeWorldChange() {}
