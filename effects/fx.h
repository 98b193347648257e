// Effects, flamethrower fire and water, as the engine core reaches them.
#pragma once

void Flame_InitSystem();
void FX_ClearLoadedEffectDefs();
void Water_AllocGrids();
void Water_RegisterDvars();
