// Turret operations the use list calls, with the least behaviour it needs
// until turrets are built.
#include "game/g_local.h"

// SEAM(game): no turret can be taken yet.
bool G_TurretCanBeUsedBy(gentity *, gentity *) { return false; }
