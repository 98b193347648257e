// Shared player simulation, as the engine core reaches it.
#pragma once

struct BgAnimData;

// The game module's pointer to the shared player-animation data.
extern BgAnimData *bgs;

void BG_ReloadWeaponAssets();
// Re-assigns the ammunition and clip pools of every loaded weapon.
void BG_RefreshWeaponAmmoPools();
void BG_ResetEventGlobals();

// The printable name of an entity type ("General", "Player", ...; event
// types as "Event %s (%i)").
const char *BG_EventName(int eType);

// The index of a perk in the 30-entry perk table; 30 when the name is unknown.
int BG_LookupPerkIndex(const char *name);
