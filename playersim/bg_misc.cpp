// Stand-in for the shared player simulation until it is built.
#include "playersim/bg_public.h"

BgAnimData *bgs = nullptr;

void BG_ReloadWeaponAssets() {}

void BG_ResetEventGlobals() {}
