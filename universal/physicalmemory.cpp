// Stand-in for the physical-memory stacks until zones load: nothing is
// allocated from them yet.
#include "universal/physicalmemory.h"

void PMem_Startup() {}

void PMem_BeginAlloc(const char *, int) {}

void PMem_EndAlloc(const char *, int) {}

void PMem_PrintUsage() {}
