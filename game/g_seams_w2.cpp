// Operations the bullets call whose own work is not built yet.
#include "game/g_local.h"

#include <cstring>

// SEAM(game): antilag of weapon firing: nobody is moved back.
void G_AntilagRewind(int, AntilagState *saved) { std::memset(saved, 0, sizeof(*saved)); }

// SEAM(game): antilag of weapon firing: nothing was moved.
void G_AntilagRestore(const AntilagState *) {}

// SEAM(game): triggers: no damage trigger hears a bullet yet.
void G_DamageTriggersAlongPath(gentity *, const float *, const float *, int, int) {}
