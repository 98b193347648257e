// Game world and game script library, as the engine core reaches them.
#pragma once

#include "universal/q_shared.h"

struct gentity;
struct DvarRecord;

// Declared by the game module at level start; null until then.
extern const DvarRecord *g_connectpaths;

// The script string ids the game module interns once at level start (0 until
// then); the engine core's curves send these notifications.
struct ConstScriptStrings
{
    uint16_t curve_start;
    uint16_t curve_end;
    uint16_t curve_nodehit;
};
extern ConstScriptStrings scr_const;

void G_NotifyEntity(gentity *ent, uint32_t notifyString, int argCount);
uint32_t G_StartEntityThread(gentity *ent, int functionHandle, int argCount);
gentity *G_EntityByNumber(int number);
void G_ReleaseLevelString();
