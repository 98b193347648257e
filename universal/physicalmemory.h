// Physical-memory stacks from which zones take their memory.
#pragma once

void PMem_Startup();
void PMem_BeginAlloc(const char *name, int stack);
void PMem_EndAlloc(const char *name, int stack);
// The usage report printed by "meminfo".
void PMem_PrintUsage();
