// Shared player simulation, as the engine core reaches it.
#pragma once

struct BgAnimData;

// The game module's pointer to the shared player-animation data.
extern BgAnimData *bgs;

void BG_ReloadWeaponAssets();
void BG_ResetEventGlobals();
