// Worker command queues and worker threads.
//
// Jobs that may run beside the main thread are posted as fixed-size command
// records into one of 21 named lock-free queues.  When sys_smp_allowed was
// set at start-up (eight worker threads then serve the queues) and
// r_smp_worker is set, posting copies the command into its queue; otherwise
// the command runs at once on the posting thread.  On this server only queue
// 19 ("zide physics") carries work: its commands are ZidePhysicsCommand
// records.  Any error raised on a worker thread is fatal.
#pragma once

#include "universal/base.h"

constexpr int WORKER_CMD_QUEUE_COUNT = 21;
constexpr int WORKER_CMD_THREAD_COUNT = 8;

enum WorkerCmdQueue : int32_t
{
    WRKCMD_WATER = 0,
    WRKCMD_WATER_SIM = 1,
    WRKCMD_FX_SPOT_LIGHT = 2,
    WRKCMD_FX_NON_DEPENDENT = 3,
    WRKCMD_FX_REMAINING = 4,
    WRKCMD_CELL_STATIC = 5,
    WRKCMD_CELL_SCENE_ENT = 6,
    WRKCMD_CELL_DYN_MODEL = 7,
    WRKCMD_CELL_DYN_BRUSH = 8,
    WRKCMD_DPVS_ENT = 9,
    WRKCMD_ADD_SCENE_ENT = 10,
    WRKCMD_SPOT_SHADOW_ENT = 11,
    WRKCMD_COOKIE = 12,
    WRKCMD_BOUND_ENT = 13,
    WRKCMD_SKIN_ENT = 14,
    WRKCMD_FX_VERTS = 15,
    WRKCMD_MARK_VERTS = 16,
    WRKCMD_SMODEL_CACHE = 17,
    WRKCMD_SKIN_MODEL = 18,
    WRKCMD_ZIDE_PHYSICS = 19,
    WRKCMD_ZIDE_PHYSICS_COLLISION = 20,
};

// The state of one queue; the counters change only atomically.
struct WorkerCmdQueueState
{
    int32_t readIndex;    // ticket of the next command to take; its slot is readIndex % capacity
    int32_t writeCursor;  // producers' byte cursor; starts at bufferSize
    int32_t committed;    // byte offset up to which producers finished copying
    int32_t pending;      // posted and not finished (queued or running)
    int32_t ready;        // copied in and not yet claimed
    int32_t itemSize;
    uint8_t *buffer;
    int32_t bufferSize;
    int32_t capacity;
};

// A done test for the waiting variants.
typedef bool (*WorkerCmdDoneTest)();

// Start-up: with sys_smp_allowed set, prepares the queues and starts the
// eight worker threads (fatal error "Failed to create thread" when one cannot
// be started); in every case then declares the worker dvars.
void WorkerCmd_Init();
// Posts a command (itemSize bytes of the queue are copied) or runs it at once.
void WorkerCmd_Push(int queue, const void *command);
void WorkerCmd_PushPhysics(const void *command);
// Takes one command of the queue and runs it; false when none could be taken.
bool WorkerCmd_RunOne(int queue);
// Returns when the queue has no pending commands, running commands meanwhile.
void WorkerCmd_WaitQueue(int queue);
void WorkerCmd_WaitPhysicsQueue();
// Runs queued commands until done is true (true) or nothing is left (false).
bool WorkerCmd_HelpUntil(WorkerCmdDoneTest done);
// The body of every worker thread.
void WorkerCmd_ThreadMain(int threadIndex);
bool WorkerCmd_WaitedQueueIdle();
bool WorkerCmd_AllQueuesIdle();
bool WorkerCmd_NonWaterQueuesIdle();
void WorkerCmd_WaitUntil(WorkerCmdDoneTest done, bool sleep);
void WorkerCmd_DrainAll();
void WorkerCmd_WaitAllQueues();
void WorkerCmd_WaitNonWaterQueues();
// When any of the eight thread dvars changed: syncs before the world change
// and clears their modified flags.
void WorkerCmd_ApplyThreadDvars();

// Read access for reports and tests.
const WorkerCmdQueueState *WorkerCmd_QueueState(int queue);
const char *WorkerCmd_QueueName(int queue);
// True once the worker threads have been started.
bool WorkerCmd_ThreadsStarted();
