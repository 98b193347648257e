// Stand-in for the worker queues until they are built: every job runs on
// the thread that posts it, so there is nothing to start.
#include "universal/com_worker.h"

void WorkerCmd_Init() {}
