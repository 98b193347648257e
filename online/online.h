// Online services and statistics, as the engine core reaches them.
#pragma once

#include "universal/base.h"

void Live_ClearFriendTables();
void Live_ImpCountInit();
void Live_Init();
void LiveStorage_ClearStatsBuffer();
int64_t LiveStorage_GetStatsClock();
void LiveStorage_ReadStatsAndClasses(int controller);
void LiveStorage_RegisterCommands();
