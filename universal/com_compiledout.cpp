#include "universal/com_compiledout.h"

void Com_SyncHook() {}
