// AI actors and navigation, as the shared player simulation reaches them.
#pragma once

struct WeaponDef;

// Loads the two accuracy graphs a weapon names into it; false when a named
// graph file is missing or invalid.
bool AI_LoadWeaponAccuracyFile(WeaponDef *weapDef);
