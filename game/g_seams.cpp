// Operations of the game module that later work fills in, each with the
// least behaviour its callers need today: the level's tag-name cache.
#include "game/g_local.h"

// SEAM(game): no tag cache holds a tag name yet.
void G_ReleaseLevelString() {}
