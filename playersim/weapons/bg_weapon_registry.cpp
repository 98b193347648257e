// The weapon registry: weapon indices in registration order, the ammunition,
// clip, shared-cap and heat pools, and the player's inventory helpers.
#include "filesystem/filesystem.h"
#include "playersim/bg_local.h"
#include "playersim/weapons/bg_weapons_local.h"

#include "database/database.h"
#include "database/db_records.h"
#include "script/script.h"
#include "universal/com_startup.h"
#include "universal/com_error.h"
#include "universal/com_print.h"
#include "universal/com_string.h"
#include "universal/dvar.h"

#include <cmath>
#include <cstring>

// Keeps the weapon table, where slot 0 is the default weapon and registered weapons fill slots 1
// to bg_weaponDefCount. Registering a name loads its definition, takes the next slot, sorts the
// weapon into the pools, and then registers its alternate and mounted weapons by recursion. Pool
// numbers stored in a definition index the ammo and clip counters in PlayerNetState, so weapons
// with the same ammo or clip name draw on one counter. The inventory helpers join the player's
// ownership bits and counters with these definitions. After the pools are reset, weapons still
// registered need their pool numbers assigned again.
WeaponDef *bg_weaponDefs[MAX_WEAPON_DEFS];
// Counts registered weapons without slot 0, so it is also the highest index in use. Loops over
// real weapons therefore run from 1 up to and including this value.
uint32_t bg_weaponDefCount;

namespace
{
// Each pool array holds the weapon that first introduced the name; its position is the pool
// number. Entry 0 belongs to the default weapon once BG_ResetWeaponPools has run.
WeaponDef *ammoPools[MAX_WEAPON_DEFS];
int ammoPoolCount;
WeaponDef *clipPools[MAX_WEAPON_DEFS];
int clipPoolCount;
WeaponDef *sharedAmmoCaps[MAX_WEAPON_DEFS];
int sharedAmmoCapCount;
WeaponDef *heatPools[MAX_WEAPON_DEFS];
int heatPoolCount;

bool ModActive()
{
    // A non-empty game directory counts as a running mod. This makes the loaders read weapon files
    // even when fast files are in use.
    const char *game = Dvar_GetString(fs_gameDvar);
    return game && game[0];
}

// Ownership is packed 32 weapons to a word: weapon 37 is bit 5 of word 1. The index is not checked
// here; BG_PlayerOwnsWeapon does that first.
bool OwnsBit(const int32_t *bits, int index) { return (bits[index >> 5] >> (index & 31)) & 1; }

void ClearBit(int32_t *bits, int index) { bits[index >> 5] &= ~(1 << (index & 31)); }

// Walks the owned weapons of the same ammunition: the first capped one gives
// its cap, otherwise their maxAmmo add up.
int SumMaxAmmoOfPool(const PlayerNetState *ps, const WeaponDef *weapDef, int first, int excludedWeapon)
{
    // The walk begins at first, so slot 0 takes part only when the caller passes 0 and the player
    // has its bit set. An excludedWeapon of -1 matches no index and leaves nothing out.
    int total = 0;
    for (uint32_t i = first; i <= bg_weaponDefCount; i++)
    {
        if (static_cast<int>(i) == excludedWeapon || !BG_PlayerOwnsWeapon(ps, i))
            continue;
        const WeaponDef *other = bg_weaponDefs[i];
        if (other->ammoIndex != weapDef->ammoIndex)
            continue;
        // The cap replaces whatever has been added up so far, since it already limits the whole
        // group.
        if (other->sharedAmmoCapIndex >= 0)
            return sharedAmmoCaps[other->sharedAmmoCapIndex]->sharedAmmoCap;
        total += other->maxAmmo;
    }
    return total;
}

// Adds up the rounds held by the owned weapons of one shared cap. A clip-only weapon contributes
// its clip, any other weapon just its reserve.
int SharedCapUsage(const PlayerNetState *ps, const WeaponDef *weapDef)
{
    // Weapons can share a counter, so each pool is marked once counted. Two owned clip-only
    // weapons on clip pool 4 holding 3 rounds add 3, not 6.
    bool clipCounted[MAX_WEAPON_DEFS] = {};
    bool ammoCounted[MAX_WEAPON_DEFS] = {};
    int used = 0;
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
    {
        if (!BG_PlayerOwnsWeapon(ps, i))
            continue;
        const WeaponDef *other = bg_weaponDefs[i];
        if (other->sharedAmmoCapIndex != weapDef->sharedAmmoCapIndex)
            continue;
        if (other->clipOnly)
        {
            if (other->clipIndex >= 0 && !clipCounted[other->clipIndex])
            {
                clipCounted[other->clipIndex] = true;
                used += ps->ammoclip[other->clipIndex];
            }
        }
        else if (other->ammoIndex >= 0 && !ammoCounted[other->ammoIndex])
        {
            ammoCounted[other->ammoIndex] = true;
            used += ps->ammo[other->ammoIndex];
        }
    }
    return used;
}
}  // namespace

// Does no range check; the index must lie inside the table. BG_WeaponDefOrNone is the lookup for
// an index that may be out of range.
WeaponDef *BG_GetWeaponDef(int weaponIndex) { return bg_weaponDefs[weaponIndex]; }

// Gives callers a definition they can read without a null test: first the requested weapon, then
// the default in slot 0, and last a built-in definition made once, on the first call that needs
// it.
const WeaponDef *BG_WeaponDefOrNone(int weaponIndex)
{
    if (BG_IsWeaponIndexValid(weaponIndex) && bg_weaponDefs[weaponIndex])
        return bg_weaponDefs[weaponIndex];
    if (bg_weaponDefs[0])
        return bg_weaponDefs[0];
    // Before the first level registers its weapons nothing is held.
    static const WeaponDef *const none = BG_BuildDefaultWeaponDef();
    return none;
}

// An exclusive bound: with 40 registered weapons it returns 41, because slot 0 counts as an index
// too.
int BG_WeaponIndexLimit() { return static_cast<int>(bg_weaponDefCount) + 1; }

// Index 0 passes, even while its slot is still empty, so readers also test the pointer. A negative
// int turns into a huge unsigned value and fails.
bool BG_IsWeaponIndexValid(uint32_t weaponIndex) { return weaponIndex < bg_weaponDefCount + 1; }

int Weap_ClampToInt(double value, int minimum, int maximum)
{
    // Written as a negated comparison so that NaN, which fails every ordered comparison, also ends
    // at the minimum. Both limits are tested before the cast because converting an out-of-range
    // double to int is undefined.
    if (!(value >= minimum))
        return minimum;
    if (value >= maximum)
        return maximum;
    return static_cast<int>(value);
}

int BG_ScaledClipSize(const WeaponDef *weapDef)
{
    // Sizes of 0 and 1 are not scaled, so a weapon without a clip stays without one and a
    // single-shot weapon stays single-shot.
    if (weapDef->clipSize <= 1)
        return weapDef->clipSize;
    // Held to the rounds a clip can count, whatever the multiplier.
    const double scaled =
        std::floor(static_cast<double>(weapDef->clipSize) * player_clipSizeMultiplier->current.value + 0.5);
    // Rounds to nearest: 5 rounds at a multiplier of 1.5 give 7.5, which becomes 8. The lower
    // limit of 1 keeps a tiny multiplier from removing the clip.
    return Weap_ClampToInt(scaled, 1, WEAPON_ROUNDS_MAX);
}

WeaponDef *BG_LoadWeaponDef(const char *name)
{
    if (!name[0])
        return nullptr;
    WeaponDef *weapDef = BG_LoadWeaponFile("mp", name);
    if (weapDef)
        return weapDef;
    // A missing file is replaced by the default weapon under the requested name. Without the
    // renaming, BG_LookupWeaponIndex would not find it under that name and the next registration
    // would use up another slot.
    weapDef = BG_LoadWeaponFile("mp", "defaultweapon_mp");
    if (!weapDef)
        Com_RaiseError(ERR_DROP, "\025BG_LoadWeaponDef: Could not find default weapon");
    BG_SetWeaponInternalName(weapDef, name);
    return weapDef;
}

WeaponDef *BG_LookupWeaponDefAsset(const char *name)
{
    if (!name[0])
        return nullptr;
    return Weap_PrepareZoneWeapon(DB_LookupXAssetHeader(ASSET_TYPE_WEAPON, name, true).weapon);
}

WeaponDef *BG_LoadWeaponDefForMode(const char *name)
{
    // Makes the same choice between zone and file as BG_RegisterWeaponByName; the two must stay in
    // step.
    if (Com_UsingFastFiles() && !ModActive())
        return BG_LookupWeaponDefAsset(name);
    return BG_LoadWeaponDef(name);
}

WeaponDef *BG_CreateDefaultWeaponDef()
{
    // Looks just at fast files, not at a running mod, unlike the loaders for named weapons. The
    // result fills slot 0 through BG_ResetWeaponDefinitions.
    return Com_UsingFastFiles() ? BG_LookupDefaultWeaponAsset() : BG_BuildDefaultWeaponDef();
}

// A linear search that ignores case. Since 0 means not found, the search starts at 1 and the
// default weapon cannot be found by name.
int BG_LookupWeaponIndex(const char *name)
{
    if (!name)
        return 0;
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
        if (!I_CompareCaseless(name, bg_weaponDefs[i]->name))
            return static_cast<int>(i);
    return 0;
}

// Gives a weapon its ammunition, shared-cap, clip and heat pools by name, opening a pool when the
// name is new. It can run again for the same weapon, because the name is then found and no second
// entry is made.
void BG_AssignWeaponPools(int weaponIndex)
{
    WeaponDef *weapDef = bg_weaponDefs[weaponIndex];

    int i;
    // Ammunition and clip names are compared with case, shared-cap names without. Two ammo names
    // that differ only in case therefore get separate counters.
    for (i = 0; i < ammoPoolCount; i++)
        if (!std::strcmp(weapDef->ammoName, ammoPools[i]->ammoName))
            break;
    if (i == ammoPoolCount)
        ammoPools[ammoPoolCount++] = weapDef;
    weapDef->ammoIndex = i;

    // -1 means no shared cap, which the inventory helpers test before they index sharedAmmoCaps.
    weapDef->sharedAmmoCapIndex = -1;
    if (weapDef->sharedAmmoCapName[0])
    {
        Com_PrintDeveloperToChannel(0, "%s: %s\n", weapDef->name, weapDef->sharedAmmoCapName);
        for (i = 0; i < sharedAmmoCapCount; i++)
            if (!I_CompareCaseless(weapDef->sharedAmmoCapName, sharedAmmoCaps[i]->sharedAmmoCapName))
                break;
        if (i == sharedAmmoCapCount)
            sharedAmmoCaps[sharedAmmoCapCount++] = weapDef;
        else
        {
            const WeaponDef *entry = sharedAmmoCaps[i];
            // Weapons that name the same cap must agree on its size. If weapon 3 set a cap to 10
            // and weapon 7 asks for 12, the loop finds weapon 3 so that the error can name both.
            // Entry 0, the default weapon's, is exempt.
            if (entry->sharedAmmoCap != weapDef->sharedAmmoCap && i != 0 && weaponIndex > 1)
            {
                for (int w = 1; w < weaponIndex; w++)
                {
                    const WeaponDef *earlier = bg_weaponDefs[w];
                    if (!I_CompareCaseless(earlier->sharedAmmoCapName, entry->sharedAmmoCapName) &&
                        earlier->sharedAmmoCap == entry->sharedAmmoCap)
                        Com_RaiseError(
                            ERR_DROP,
                            "\025Shared ammo cap mismatch for \"%s\" shared ammo cap: '%s\" set it to %i, but \"%s\" already set it to %i.\n",
                            entry->sharedAmmoCapName, weapDef->name, weapDef->sharedAmmoCap, earlier->name,
                            earlier->sharedAmmoCap);
                }
            }
        }
        weapDef->sharedAmmoCapIndex = i;
    }

    // A weapon with unlimited ammo has no clip counter, so any code reading ammoclip must test for
    // -1 first.
    if (weapDef->unlimitedAmmo)
        weapDef->clipIndex = -1;
    else
    {
        for (i = 0; i < clipPoolCount; i++)
            if (!std::strcmp(weapDef->clipName, clipPools[i]->clipName))
                break;
        if (i == clipPoolCount)
            clipPools[clipPoolCount++] = weapDef;
        weapDef->clipIndex = i;
    }

    if (weapDef->overheatWeapon)
    {
        // Heat is keyed by the weapon's own name, so differently named weapons do not heat each
        // other even when they share ammunition.
        for (i = 0; i < heatPoolCount; i++)
            if (!std::strcmp(weapDef->name, heatPools[i]->name))
                break;
        if (i == heatPoolCount)
            heatPools[heatPoolCount++] = weapDef;
        weapDef->heatIndex = i;
    }
    else
        weapDef->heatIndex = -1;

    // The item table has 16 blocks of 256 entries, one block per variant. Weapon 5 marks entries
    // 5, 261, 517 and so on up to 3845.
    for (int variant = 0; variant < 16; variant++)
        bg_itemTable[weaponIndex + 256 * variant] = 1;
}

// Returns the weapon's index, or 0 for no name, for "none" and for a weapon that cannot be found.
// A name already registered returns its index without running the callback again.
int BG_RegisterWeaponByName(const char *name, WeaponRegisterCallback callback)
{
    if (!name || !name[0] || !I_CompareCaseless(name, "none"))
        return 0;
    const int existing = BG_LookupWeaponIndex(name);
    if (existing)
        return existing;

    WeaponDef *weapDef;
    if (ModActive() || !Com_UsingFastFiles())
        weapDef = BG_LoadWeaponDef(name);
    else
    {
        // In fast files a weapon that would resolve to the default asset is refused. Loading from
        // files instead accepts the default under the requested name.
        if (DB_XAssetUsesDefault(ASSET_TYPE_WEAPON, name))
            return 0;
        weapDef = BG_LookupWeaponDefAsset(name);
    }
    if (!weapDef)
    {
        Com_PrintDeveloperToChannel(0, "Couldn't find weapon \"%s\"\n", name);
        return 0;
    }
    // Slot 0 is taken by the default weapon, so at most MAX_WEAPON_DEFS - 1 weapons fit.
    if (bg_weaponDefCount + 1 >= MAX_WEAPON_DEFS)
        Com_RaiseError(ERR_DROP, "\025Too many weapons registered (%i): cannot add \"%s\"\n", MAX_WEAPON_DEFS - 1,
                       name);

    // The slot is filled before the linked weapons are registered. If weapon 5 names an alternate
    // that gets 6 and names 5 back, the inner call finds 5 in the table and the recursion ends.
    const int weaponIndex = static_cast<int>(++bg_weaponDefCount);
    bg_weaponDefs[weaponIndex] = weapDef;
    BG_AssignWeaponPools(weaponIndex);

    weapDef->altWeaponIndex = 0;
    if (weapDef->altWeapon[0])
    {
        // The alternate's own callback runs inside this call, so callbacks for linked weapons come
        // before the one for this weapon.
        const int alt = BG_RegisterWeaponByName(weapDef->altWeapon, callback);
        if (!alt)
            Com_RaiseError(ERR_DROP, "\025could not find altWeapon '%s' for weapon '%s'", weapDef->altWeapon,
                           weapDef->name);
        weapDef->altWeaponIndex = alt;
    }

    // Pairs a mounted weapon's name with the field that receives its index, so one loop serves all
    // three stances.
    struct MountedSlot
    {
        const char *weaponName;
        int32_t *index;
        const char *label;
    };
    const MountedSlot mounted[3] = {
        {weapDef->standMountedWeapdef, &weapDef->standMountedIndex, "standingWeapdef"},
        {weapDef->crouchMountedWeapdef, &weapDef->crouchMountedIndex, "crouchingWeapdef"},
        {weapDef->proneMountedWeapdef, &weapDef->proneMountedIndex, "proneWeapdef"},
    };
    for (const MountedSlot &slot : mounted)
    {
        *slot.index = 0;
        // An empty name is allowed and leaves index 0; a name that cannot be registered is an
        // error.
        if (!slot.weaponName[0])
            continue;
        const int index = BG_RegisterWeaponByName(slot.weaponName, callback);
        if (!index)
            Com_RaiseError(
                ERR_DROP,
                "\025could not find %s '%s' for weapon '%s' Please add the line 'weapon,sp/%s' to your level csv",
                slot.label, slot.weaponName, weapDef->name, slot.weaponName);
        *slot.index = index;
    }

    if (callback)
        callback(weaponIndex);
    return weaponIndex;
}

int BG_RegisterWeaponNoCallback(const char *name) { return BG_RegisterWeaponByName(name, nullptr); }

// Empties every pool down to the default weapon's entry. bg_weaponDefCount is not changed, so
// weapons still registered keep old pool numbers until BG_RefreshWeaponAmmoPools assigns them
// anew.
void BG_ResetWeaponPools(WeaponDef *defaultDef)
{
    bg_weaponDefs[0] = defaultDef;
    ammoPools[0] = defaultDef;
    clipPools[0] = defaultDef;
    sharedAmmoCaps[0] = defaultDef;
    heatPools[0] = defaultDef;
    ammoPoolCount = 1;
    clipPoolCount = 1;
    sharedAmmoCapCount = 1;
    heatPoolCount = 1;
    // Clears the item table from entry 1 on and leaves entry 0 as it was.
    std::memset(&bg_itemTable[1], 0, sizeof(bg_itemTable) - sizeof(bg_itemTable[0]));
}

void BG_ResetWeaponDefinitions()
{
    BG_ResetWeaponPools(BG_CreateDefaultWeaponDef());
    BG_LoadPlayerAnimTypes();
    BG_ClearBounceSoundCache();
}

// Assigns in index order, so the lowest weapon using a name becomes that pool's entry, just as
// during registration.
void BG_RefreshWeaponAmmoPools()
{
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
        BG_AssignWeaponPools(static_cast<int>(i));
}

void BG_ReleaseWeaponDefStrings()
{
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
    {
        WeaponDef *weapDef = bg_weaponDefs[i];
        for (uint16_t &tag : weapDef->hideTags)
            if (tag)
            {
                // Zeroing the field after the release keeps a second pass from giving up the same
                // string reference twice.
                Scr_StringRelease(0, tag);
                tag = 0;
            }
        for (auto &row : weapDef->notetrackSoundMap)
            for (uint16_t &entry : row)
                if (entry)
                {
                    Scr_StringRelease(0, entry);
                    entry = 0;
                }
    }
}

void BG_ReloadWeaponAssets()
{
    if (ModActive())
    {
        BG_ClearBounceSoundCache();
        // Must come before the count is set to 0, since the release loop is bounded by it and
        // would otherwise visit no weapon.
        BG_ReleaseWeaponDefStrings();
    }
    bg_weaponDefCount = 0;
}

// These short accessors index the table directly, so the caller must pass a valid index. The clip
// and heat numbers can be -1.
int BG_WeaponClipIndex(int weaponIndex) { return bg_weaponDefs[weaponIndex]->clipIndex; }

int BG_WeaponAmmoIndex(int weaponIndex) { return bg_weaponDefs[weaponIndex]->ammoIndex; }

int BG_WeaponHeatIndex(int weaponIndex) { return bg_weaponDefs[weaponIndex]->heatIndex; }

bool BG_WeaponIsClipOnly(int weaponIndex) { return bg_weaponDefs[weaponIndex]->clipOnly != 0; }

bool BG_WeaponCanAimDownSight(int weaponIndex) { return bg_weaponDefs[weaponIndex]->aimDownSight != 0; }

bool BG_WeaponHasBayonet(int weaponIndex) { return bg_weaponDefs[weaponIndex]->bayonet == 1; }

bool BG_WeaponBlocksProne(int weaponIndex) { return bg_weaponDefs[weaponIndex]->blocksProne != 0; }

bool BG_WeaponUsesHeat(int weaponIndex) { return bg_weaponDefs[weaponIndex]->overheatWeapon != 0; }

bool BG_WeaponHasGunModels(int) { return true; }

// Includes entry 0, so valid pool numbers run from 0 to one less than the result.
int BG_AmmoPoolCount() { return ammoPoolCount; }

int BG_ClipPoolCount() { return clipPoolCount; }

const char *BG_AmmoNameOfPool(int pool) { return ammoPools[pool]->ammoName; }

const char *BG_ClipNameOfPool(int pool) { return clipPools[pool]->clipName; }

// The pool must be a real entry; a weapon's sharedAmmoCapIndex of -1 has to be filtered out by the
// caller.
int BG_SharedAmmoCapOfPool(int pool) { return sharedAmmoCaps[pool]->sharedAmmoCap; }

const char *BG_SharedAmmoCapNameOfPool(int pool) { return sharedAmmoCaps[pool]->sharedAmmoCapName; }

const char *BG_WeaponTypeName(int type)
{
    static const char *const names[] = {"bullet", "grenade", "projectile", "binoculars", "gas", "bomb", "mine"};
    return type >= 0 && type < 7 ? names[type] : "unknown";
}

const char *BG_WeaponClassName(int weaponClass)
{
    static const char *const names[] = {"rifle",          "mg",     "smg",        "spread", "pistol", "grenade",
                                        "rocketlauncher", "turret", "non-player", "gas",    "item"};
    return weaponClass >= 0 && weaponClass < 11 ? names[weaponClass] : "unknown";
}

const char *BG_WeaponInventoryTypeName(int type)
{
    static const char *const names[] = {"primary", "offhand", "item", "altmode"};
    return type >= 0 && type < 4 ? names[type] : "unknown";
}

const char *BG_ImpactTypeName(int type)
{
    static const char *const names[] = {"bullet_small",   "bullet_large",    "bullet_ap",     "shotgun",
                                        "grenade_bounce", "grenade_explode", "rifle_grenade", "rocket_explode",
                                        "projectile_dud", "mortar_shell",    "tank_shell"};
    // Impact types count from 1, hence the shift: type 5 reads names[4], "grenade_bounce". Type 0
    // and values above 11 give "default".
    return type >= 1 && type <= 11 ? names[type - 1] : "default";
}

// --- Inventory -------------------------------------------------------------------------

bool BG_PlayerOwnsWeapon(const PlayerNetState *ps, int weaponIndex)
{
    // The range test comes first and keeps a bad index from reading outside the ownership words.
    return static_cast<uint32_t>(weaponIndex) < bg_weaponDefCount + 1 && OwnsBit(ps->weapons, weaponIndex);
}

void BG_GivePlayerWeapon(PlayerNetState *ps, int weaponIndex)
{
    // Sets the ownership bit and nothing else: ammunition and alternate modes are left to the
    // caller, and the index is not checked.
    ps->weapons[weaponIndex >> 5] |= 1 << (weaponIndex & 31);
}

int BG_WeaponTotalAmmo(const PlayerNetState *ps, int weaponIndex)
{
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    const int clip = weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0;
    return clip + ps->ammo[weapDef->ammoIndex];
}

int BG_MaxAmmoForWeapon(const PlayerNetState *ps, int weaponIndex, int excludedWeapon)
{
    // A shared cap outranks the other limits, then a clip-only weapon is limited by its scaled
    // clip. Otherwise the limit is the sum for the owned weapons of that ammunition, leaving out
    // excludedWeapon.
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    if (weapDef->sharedAmmoCapIndex >= 0)
        return sharedAmmoCaps[weapDef->sharedAmmoCapIndex]->sharedAmmoCap;
    if (weapDef->clipOnly)
        return BG_ScaledClipSize(weapDef);
    return SumMaxAmmoOfPool(ps, weapDef, 0, excludedWeapon);
}

// Limit minus what is held: with a shared cap of 10 and 7 rounds counted there is room for 3. The
// result is not clamped, so it goes negative when the player holds more than the limit.
int BG_AmmoRoomForWeapon(const PlayerNetState *ps, int weaponIndex)
{
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    if (weapDef->sharedAmmoCapIndex < 0)
    {
        if (weapDef->clipOnly)
            return BG_ScaledClipSize(weapDef) - (weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0);
        return SumMaxAmmoOfPool(ps, weapDef, 1, -1) - ps->ammo[weapDef->ammoIndex];
    }
    return sharedAmmoCaps[weapDef->sharedAmmoCapIndex]->sharedAmmoCap - SharedCapUsage(ps, weapDef);
}

// Reports the held side of the calculation in BG_AmmoRoomForWeapon, choosing among shared group,
// clip and reserve by the same tests.
int BG_AmmoAgainstSharedCap(const PlayerNetState *ps, int weaponIndex)
{
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    if (weapDef->sharedAmmoCapIndex >= 0)
        return SharedCapUsage(ps, weapDef);
    if (weapDef->clipOnly)
        return weapDef->clipIndex >= 0 ? ps->ammoclip[weapDef->clipIndex] : 0;
    return ps->ammo[weapDef->ammoIndex];
}

bool BG_OwnsWeaponUsingSameAmmo(const PlayerNetState *ps, int weaponIndex)
{
    // The weapon itself counts if it is owned.
    const int ammoIndex = bg_weaponDefs[weaponIndex]->ammoIndex;
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
        if (BG_PlayerOwnsWeapon(ps, i) && bg_weaponDefs[i]->ammoIndex == ammoIndex)
            return true;
    return false;
}

int BG_RemovePlayerWeapon(PlayerNetState *ps, int weaponIndex, bool removeAmmo)
{
    if (!BG_PlayerOwnsWeapon(ps, weaponIndex))
        return 0;
    ClearBit(ps->weapons, weaponIndex);
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    if (removeAmmo)
    {
        // For ordinary weapons this is what the remaining owned weapons of the same ammunition
        // allow. If one with maxAmmo 90 remains, a reserve of 150 is cut to 90; if none remains,
        // it becomes 0.
        const int allowed = BG_MaxAmmoForWeapon(ps, weaponIndex, weaponIndex);
        int32_t &reserve = ps->ammo[weapDef->ammoIndex];
        if (allowed)
        {
            if (reserve > allowed)
                reserve = allowed;
        }
        else
            reserve = 0;
        if (weapDef->clipIndex >= 0)
            ps->ammoclip[weapDef->clipIndex] = 0;
    }
    // Follow the chain of alternate modes; a chain that loops back ends at a
    // weapon no longer owned.
    for (int alt = weapDef->altWeaponIndex; alt && BG_PlayerOwnsWeapon(ps, alt);
         alt = bg_weaponDefs[alt]->altWeaponIndex)
    {
        ClearBit(ps->weapons, alt);
        if (removeAmmo)
        {
            ps->ammo[bg_weaponDefs[alt]->ammoIndex] = 0;
            if (bg_weaponDefs[alt]->clipIndex >= 0)
                ps->ammoclip[bg_weaponDefs[alt]->clipIndex] = 0;
        }
    }
    if (ps->weaponstate >= WEAPSTATE_DEPLOYING && ps->weaponstate <= WEAPSTATE_BREAKING_DOWN)
    {
        // BG_UpdateWeapon returns early while a 0x300 flag is set, so a player whose gun is taken
        // during deployment would otherwise be left with a halted state machine.
        ps->eFlags &= ~0x300;
        ps->weapFlags &= ~0x2;
        ps->pm_flags &= ~PMF_PRONE_AIM_HOLD;
        ps->weaponTime = 0;
        ps->weaponDelay = 0;
        ps->weaponstate = WEAPSTATE_READY;
        BG_SetWeaponAnim(ps, 0);
    }
    if (ps->weapon == weaponIndex)
        ps->weapon = 0;
    return 1;
}

int BG_PlayerEffectiveWeapon(const PlayerNetState *ps)
{
    // Flag 0x2 marks an offhand weapon in use. A recorded throw-back owner means someone else's
    // grenade is in hand, which counts as a frag grenade; looking it up registers that weapon if
    // it is not yet registered.
    if (!(ps->weapFlags & 0x2))
        return ps->weapon;
    if (ps->throwBackGrenadeOwner == ENTITYNUM_NONE)
        return ps->offHandIndex;
    return BG_RegisterWeaponNoCallback("frag_grenade_mp");
}

int BG_CountPrimaryWeapons(const PlayerNetState *ps)
{
    int count = 0;
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
        if (BG_PlayerOwnsWeapon(ps, i) && bg_weaponDefs[i]->inventoryType == WEAPINVENTORY_PRIMARY)
            count++;
    return count;
}

bool BG_HasSeveralPrimaryWeapons(const PlayerNetState *ps) { return BG_CountPrimaryWeapons(ps) > 1; }

int BG_FindOffhandWeaponOfClass(const PlayerNetState *ps, int offhandClass)
{
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
    {
        if (!BG_PlayerOwnsWeapon(ps, i) || bg_weaponDefs[i]->offhandClass != offhandClass)
            continue;
        // Weapons without ammunition are passed over, except that class 1 is accepted empty while
        // a throw back is possible. The lowest matching index wins.
        if (BG_WeaponTotalAmmo(ps, i) > 0 || (offhandClass == 1 && ps->throwBackGrenadeTimeLeft > 0))
            return static_cast<int>(i);
    }
    return 0;
}

// Unlike BG_FindOffhandWeaponOfClass, this ignores ammunition.
int BG_FindOwnedOffhandOfClass(const PlayerNetState *ps, int offhandClass)
{
    for (uint32_t i = 1; i <= bg_weaponDefCount; i++)
        if (BG_PlayerOwnsWeapon(ps, i) && bg_weaponDefs[i]->offhandClass == offhandClass)
            return static_cast<int>(i);
    return 0;
}

bool BG_IsValidOffhand(int weaponIndex)
{
    if (static_cast<uint32_t>(weaponIndex) > bg_weaponDefCount)
        return false;
    // Index 0, no offhand weapon, is accepted as a valid choice.
    if (!weaponIndex)
        return true;
    const int offhandClass = bg_weaponDefs[weaponIndex]->offhandClass;
    return offhandClass >= 1 && offhandClass <= 3;
}

bool BG_PlayerHasGroundEntity(const PlayerNetState *ps) { return ps->groundEntityNum != ENTITYNUM_NONE; }

void BG_CheckWeaponIndexStub() {}

// --- What movement and the item rules read ------------------------------------------------

bool BG_HeldWeaponHasBayonet(const PlayerNetState *ps)
{
    return BG_IsWeaponIndexValid(ps->weapon) && bg_weaponDefs[ps->weapon] && bg_weaponDefs[ps->weapon]->bayonet == 1;
}

int BG_WeaponClipAmmo(const PlayerNetState *ps, int weaponIndex)
{
    if (!BG_IsWeaponIndexValid(weaponIndex) || !bg_weaponDefs[weaponIndex])
        return 0;
    const int clipIndex = bg_weaponDefs[weaponIndex]->clipIndex;
    return clipIndex >= 0 ? ps->ammoclip[clipIndex] : 0;
}

bool BG_WeaponMoveParams(int weaponIndex, WeaponMoveParams *params)
{
    if (!BG_IsWeaponIndexValid(weaponIndex) || !bg_weaponDefs[weaponIndex])
    {
        *params = WeaponMoveParams{false, 1.0f, 1.0f, 1.0f};
        return false;
    }
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    *params = WeaponMoveParams{weapDef->freezeMovementWhenFiring != 0, weapDef->moveSpeedScale,
                               weapDef->adsMoveSpeedScale, weapDef->sprintDurationScale};
    return true;
}

int BG_WeaponCount() { return static_cast<int>(bg_weaponDefCount); }

bool BG_WeaponItemInfo(int weaponIndex, WeaponItemInfo *info)
{
    // On failure the record is cleared, so nothing from an earlier weapon remains in it.
    if (!BG_IsWeaponIndexValid(weaponIndex) || !bg_weaponDefs[weaponIndex])
    {
        *info = WeaponItemInfo{};
        return false;
    }
    const WeaponDef *weapDef = bg_weaponDefs[weaponIndex];
    *info =
        WeaponItemInfo{weapDef->offhandClass, weapDef->altWeaponIndex, weapDef->ammoName[0] != 0, weapDef->ammoIndex};
    return true;
}
