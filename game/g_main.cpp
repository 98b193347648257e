// Stand-in for the game module until it is built: there are no entities.
#include "game/g_public.h"

const DvarRecord *g_connectpaths = nullptr;

ConstScriptStrings scr_const;

void G_NotifyEntity(gentity *, uint32_t, int) {}

uint32_t G_StartEntityThread(gentity *, int, int) { return 0; }

gentity *G_EntityByNumber(int) { return nullptr; }

void G_ReleaseLevelString() {}
