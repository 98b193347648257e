// Weapon firing and grenade launching that the player events call; later
// work builds them.
#include "game/g_local.h"

// SEAM(game): shots are not fired yet.
void G_PlayerFireWeapon(gentity *, int) {}

// SEAM(game):
void G_PlayerMelee(gentity *, int) {}

// SEAM(game): mountable weapons are not set up yet.
void G_DeployMountableWeapon(gentity *, int, float) {}

// SEAM(game):
void G_BreakDownMountedWeapon(gentity *) {}

// SEAM(game): offhand weapons are not thrown yet.
void G_UseOffhand(gentity *) {}
