// Operations of the physics-driven entities that the mover run calls, with
// the least behaviour its callers need until that work exists.
#include "game/g_local.h"

// SEAM(game): no physics body follows a launched mover yet: it stays where
// it was launched.
void G_MoverPhysicsFrame(gentity *) {}
