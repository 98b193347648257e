// Worker command queues and worker threads.
#pragma once

void WorkerCmd_Init();
