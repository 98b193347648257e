// Services the weapon registry calls that later game code provides.
#include "game/g_local.h"

// SEAM(game): the hint config strings are not kept yet: nothing is
// registered and every text reports the first slot.
int G_HintStringIndex(int *slot, const char *)
{
    *slot = 0;
    return 1;
}

// SEAM(game): the level, the entity array and the model config strings are
// defined by the game's entity, start and config-string sources, which land
// beside this one.  Until then these weak definitions let the programs link;
// the real (strong) definitions take their place, and these go when they land.
[[gnu::weak]] GameLevel level;
[[gnu::weak]] gentity g_entities[MAX_GENTITIES];

// SEAM(game): no model is registered: every model has index 0, the default.
[[gnu::weak]] int G_ModelIndex(const char *) { return 0; }

// SEAM(game): index 0 is the default model.
[[gnu::weak]] bool G_IsModelIndexDefault(int modelIndex) { return modelIndex == 0; }

// SEAM(game): nothing is overridden while no model is registered.
[[gnu::weak]] void G_OverrideModel(int, const char *) {}
