// STAND-IN(playersim): stand-in for the shared player simulation until it is built.
#include "playersim/playersim.h"

#include "universal/com_string.h"

BgAnimData *bgs = nullptr;

void BG_ReloadWeaponAssets() {}

void BG_ResetEventGlobals() {}

void BG_RefreshWeaponAmmoPools() {}

const char *BG_EventName(int eType)
{
    static const char *const typeNames[] = {
        "General",      "Player",        "Corpse",          "Item",         "Missle",
        "Invisible entity", "Scriptmover", "Sound blend",   "FX",           "Loop FX",
        "Primary Light", "MG42",         "Helicopter",      "Plane",        "Vehicle",
        "Vehicle collmap", "Vehicle corpse", "Actor",       "Actor spawner", "Actor corpse",
    };
    if (eType >= 0 && eType < 20)
        return typeNames[eType];
    // The event names come with the player simulation's event table.
    return Com_FormatTemp("Event %s (%i)", "?", eType - 20);
}

// The perk table comes with the shared game variables: no name is known yet.
int BG_LookupPerkIndex(const char *) { return 30; }
