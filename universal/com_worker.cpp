// Worker command queues and worker threads: lock-free rings of fixed-size
// command records, served by detached worker threads and by any thread that
// waits for a queue.
#include "universal/com_worker.h"

#include "universal/com_error.h"
#include "universal/com_gamedata.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_thread.h"
#include "physics/physics.h"

#include <climits>
#include <cstdint>
#include <cstring>

namespace
{
// Tells whether the command about to be taken must stay in the queue (true:
// not ready yet).
typedef bool (*WorkerCmdNotReady)(const void *command);
// Called when another consumer took the command first.
typedef void (*WorkerCmdRetryHook)();

struct WorkerCmdQueueDef
{
    const char *name;
    int32_t itemSize;
    int32_t bufferSize;
    WorkerCmdNotReady notReady;
    WorkerCmdRetryHook retry;
};

// Decremented on every lost race for the water queue; nothing reads it.
int32_t workerCmd_waterRetries;

bool WorkerCmd_AlwaysReady(const void *) { return false; }

WorkerCmdQueueState workerCmd_queues[WORKER_CMD_QUEUE_COUNT];

bool WorkerCmd_FxRemainingNotReady(const void *)
{
    return __atomic_load_n(&workerCmd_queues[WRKCMD_FX_SPOT_LIGHT].pending, __ATOMIC_SEQ_CST) > 0 ||
           __atomic_load_n(&workerCmd_queues[WRKCMD_FX_NON_DEPENDENT].pending, __ATOMIC_SEQ_CST) > 0;
}

void WorkerCmd_WaterRetry() { __atomic_sub_fetch(&workerCmd_waterRetries, 1, __ATOMIC_SEQ_CST); }

const WorkerCmdQueueDef workerCmd_defs[WORKER_CMD_QUEUE_COUNT] = {
    {"water", 4, 64, WorkerCmd_AlwaysReady, WorkerCmd_WaterRetry},
    {"water sim", 84, 672, WorkerCmd_AlwaysReady, nullptr},
    {"fx spot light", 32, 32, nullptr, nullptr},
    {"fx non dependent", 32, 32, nullptr, nullptr},
    {"fx remaining", 32, 32, WorkerCmd_FxRemainingNotReady, nullptr},
    {"cell static", 12, 3072, nullptr, nullptr},
    {"cell scene ent", 12, 6144, nullptr, nullptr},
    {"cell dyn model", 12, 6144, nullptr, nullptr},
    {"cell dyn brush", 12, 6144, nullptr, nullptr},
    {"dpvs ent", 16, 32768, nullptr, nullptr},
    {"add scene ent", 4, 4, nullptr, nullptr},
    {"spot shadow ent", 8, 2048, nullptr, nullptr},
    {"cookie", 16, 16, nullptr, nullptr},
    {"bound ent", 4, 1024, nullptr, nullptr},
    {"skin ent", 4, 4096, nullptr, nullptr},
    {"fx verts", 76, 152, WorkerCmd_AlwaysReady, nullptr},
    {"mark verts", 32, 32, WorkerCmd_AlwaysReady, nullptr},
    {"smodelcache", 4, 2048, WorkerCmd_AlwaysReady, nullptr},
    {"skin model", 32, 32768, WorkerCmd_AlwaysReady, nullptr},
    {"zide physics", 68, 408, nullptr, nullptr},
    {"zide physics collision", 68, 408, nullptr, nullptr},
};

// Ring storage; queue 20 shares queue 19's, so at most one of the two may
// hold commands.
alignas(16) uint8_t workerCmd_storage0[64];
alignas(16) uint8_t workerCmd_storage1[672];
alignas(16) uint8_t workerCmd_storage2[32];
alignas(16) uint8_t workerCmd_storage3[32];
alignas(16) uint8_t workerCmd_storage4[32];
alignas(16) uint8_t workerCmd_storage5[3072];
alignas(16) uint8_t workerCmd_storage6[6144];
alignas(16) uint8_t workerCmd_storage7[6144];
alignas(16) uint8_t workerCmd_storage8[6144];
alignas(16) uint8_t workerCmd_storage9[32768];
alignas(16) uint8_t workerCmd_storage10[4];
alignas(16) uint8_t workerCmd_storage11[2048];
alignas(16) uint8_t workerCmd_storage12[16];
alignas(16) uint8_t workerCmd_storage13[1024];
alignas(16) uint8_t workerCmd_storage14[4096];
alignas(16) uint8_t workerCmd_storage15[152];
alignas(16) uint8_t workerCmd_storage16[32];
alignas(16) uint8_t workerCmd_storage17[2048];
alignas(16) uint8_t workerCmd_storage18[32768];
alignas(16) uint8_t workerCmd_storage19[408];

uint8_t *const workerCmd_storage[WORKER_CMD_QUEUE_COUNT] = {
    workerCmd_storage0,  workerCmd_storage1,  workerCmd_storage2,  workerCmd_storage3,  workerCmd_storage4,
    workerCmd_storage5,  workerCmd_storage6,  workerCmd_storage7,  workerCmd_storage8,  workerCmd_storage9,
    workerCmd_storage10, workerCmd_storage11, workerCmd_storage12, workerCmd_storage13, workerCmd_storage14,
    workerCmd_storage15, workerCmd_storage16, workerCmd_storage17, workerCmd_storage18, workerCmd_storage19,
    workerCmd_storage19,
};

// The largest item of any queue.
constexpr int WORKER_CMD_MAX_ITEM_SIZE = 84;

int32_t workerCmd_sleepingWorkers;
// The queues that waiting threads prefer to help with: the main thread's,
// and one slot shared by all other threads.
int32_t workerCmd_mainWaitedQueue = -1;
int32_t workerCmd_otherWaitedQueue = -1;
// The queue the calling thread itself waits for.  Threads other than the main
// thread share a preference slot, which another waiter may clear at any
// time: the end of a thread's own wait must not depend on it.
thread_local int32_t workerCmd_threadWaitedQueue = -1;
bool workerCmd_threadsStarted;

const DvarRecord *workerCmd_smpWorker;
const DvarRecord *workerCmd_threadDvars[WORKER_CMD_THREAD_COUNT];

const char *const workerCmd_threadDvarNames[WORKER_CMD_THREAD_COUNT] = {
    "r_smp_worker_thread0", "r_smp_worker_thread1", "r_smp_worker_thread2", "r_smp_worker_thread3",
    "r_smp_worker_thread4", "r_smp_worker_thread5", "r_smp_worker_thread6", "r_smp_worker_thread7",
};

int32_t WorkerCmd_Load(const int32_t *value) { return __atomic_load_n(value, __ATOMIC_SEQ_CST); }

int32_t WorkerCmd_Add(int32_t *value, int32_t amount) { return __atomic_add_fetch(value, amount, __ATOMIC_SEQ_CST); }

bool WorkerCmd_CompareSwap(int32_t *value, int32_t expected, int32_t desired)
{
    return __atomic_compare_exchange_n(value, &expected, desired, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
}

void WorkerCmd_SignalSleepers()
{
    if (WorkerCmd_Load(&workerCmd_sleepingWorkers) != 0)
        Sys_RaiseWorkerSignal();
}

void WorkerCmd_SleepOnSignal()
{
    WorkerCmd_Add(&workerCmd_sleepingWorkers, 1);
    Sys_WaitWorkerSignal();
    WorkerCmd_Add(&workerCmd_sleepingWorkers, -1);
}

// Runs a command taken from (or never put into) a queue.  Only physics
// commands do anything on the server; the others are dropped.
void WorkerCmd_Execute(int queue, void *command)
{
    if (queue != WRKCMD_ZIDE_PHYSICS)
        return;
    ZidePhysicsCommand *physics = static_cast<ZidePhysicsCommand *>(command);
    if (physics->job && physics->job->run)
        physics->job->run(physics);
}

int32_t *WorkerCmd_WaitedSlot()
{
    return Sys_OnMainThread() ? &workerCmd_mainWaitedQueue : &workerCmd_otherWaitedQueue;
}

int WorkerCmd_PreferredQueue()
{
    int queue = WorkerCmd_Load(&workerCmd_mainWaitedQueue);
    if (queue == -1)
        queue = WorkerCmd_Load(&workerCmd_otherWaitedQueue);
    return queue;
}

// Drains one queue; true when a command ran.  With a done test, stops (and
// reports through doneOut) as soon as the test holds after a command.
bool WorkerCmd_DrainQueue(int queue, WorkerCmdDoneTest done, bool *doneOut)
{
    bool ran = false;
    while (WorkerCmd_RunOne(queue))
    {
        ran = true;
        if (done && done())
        {
            *doneOut = true;
            return true;
        }
    }
    return ran;
}

// One pass over the preferred queue and all queues; true when a command ran.
bool WorkerCmd_RunPass(WorkerCmdDoneTest done, bool *doneOut)
{
    bool ran = false;
    const int preferred = WorkerCmd_PreferredQueue();
    if (preferred != -1 && WorkerCmd_Load(&workerCmd_queues[preferred].ready) >= 1)
    {
        ran |= WorkerCmd_DrainQueue(preferred, done, doneOut);
        if (*doneOut)
            return true;
    }
    for (int queue = 0; queue < WORKER_CMD_QUEUE_COUNT; queue++)
    {
        if (WorkerCmd_Load(&workerCmd_queues[queue].ready) <= 0)
            continue;
        ran |= WorkerCmd_DrainQueue(queue, done, doneOut);
        if (*doneOut)
            return true;
    }
    return ran;
}

void WorkerCmd_RunPassesUntilIdle()
{
    bool done = false;
    while (WorkerCmd_RunPass(nullptr, &done))
    {}
}

void WorkerCmd_WorkerLoop(void *)
{
    for (;;)
    {
        WorkerCmd_SleepOnSignal();
        Sys_ResetWorkerSignal();
        WorkerCmd_RunPassesUntilIdle();
    }
}

void WorkerCmd_DeclareDvars()
{
    const bool smpAllowed = Dvar_GetBool(com_smpAllowed);
    workerCmd_smpWorker = Dvar_DeclareBool("r_smp_worker", false, 0, "Process renderer front end in a separate thread");
    Dvar_DeclareInt("r_smp_worker_threads", Sys_WorkerThreadCount(), 2, WORKER_CMD_THREAD_COUNT, 0,
                    "Number of worker threads");
    for (int n = 0; n < WORKER_CMD_THREAD_COUNT; n++)
    {
        if (Sys_WorkerThreadCount() > n && smpAllowed)
            workerCmd_threadDvars[n] =
                Dvar_DeclareBool(workerCmd_threadDvarNames[n], true, DVAR_FLAG_EXTERNAL, "Enable worker thread");
        else
            workerCmd_threadDvars[n] = Dvar_DeclareBool(workerCmd_threadDvarNames[n], false, DVAR_FLAG_READ_ONLY,
                                                        "Worker thread always disabled; not enough hardware threads");
    }
}
}  // namespace

void WorkerCmd_Init()
{
    if (Dvar_GetBool(com_smpAllowed) && !workerCmd_threadsStarted)
    {
        for (int queue = 0; queue < WORKER_CMD_QUEUE_COUNT; queue++)
        {
            WorkerCmdQueueState &q = workerCmd_queues[queue];
            q.buffer = workerCmd_storage[queue];
            q.bufferSize = workerCmd_defs[queue].bufferSize;
            q.itemSize = workerCmd_defs[queue].itemSize;
            q.readIndex = 0;
            q.writeCursor = q.bufferSize;
            q.committed = 0;
            q.pending = 0;
            q.ready = 0;
            q.capacity = static_cast<int32_t>(static_cast<uint32_t>(q.bufferSize) / static_cast<uint32_t>(q.itemSize));
        }
        Sys_CreateWorkerSignal();
        // The threads run until the process exits; starting them twice would
        // only add threads, so they are started once.
        workerCmd_threadsStarted = true;
        for (int n = 0; n < WORKER_CMD_THREAD_COUNT; n++)
        {
            if (!Sys_SpawnWorkerThread(WorkerCmd_ThreadMain, n))
                Com_RaiseError(ERR_FATAL, "Failed to create thread");
        }
    }
    WorkerCmd_DeclareDvars();
}

void WorkerCmd_Push(int queue, const void *command)
{
    WorkerCmdQueueState &q = workerCmd_queues[queue];
    const bool queued = Dvar_GetBool(workerCmd_smpWorker) && Dvar_GetBool(com_smpAllowed);
    if (queued)
    {
        if (WorkerCmd_Add(&q.pending, 1) < q.capacity)
        {
            int32_t start = (WorkerCmd_Add(&q.writeCursor, q.itemSize) - q.itemSize) % q.bufferSize;
            if (start == 0)
                WorkerCmd_Add(&q.writeCursor, -q.bufferSize);
            std::memcpy(q.buffer + start, command, static_cast<size_t>(q.itemSize));
            const int32_t end = (start + q.itemSize) % q.bufferSize;
            while (!WorkerCmd_CompareSwap(&q.committed, start, end))
            {
                // Commits go in reservation order: wait for the producer
                // before this slot.
            }
            WorkerCmd_Add(&q.ready, 1);
            WorkerCmd_SignalSleepers();
            return;
        }
        WorkerCmd_Add(&q.pending, -1);
    }

    const WorkerCmdNotReady notReady = workerCmd_defs[queue].notReady;
    if (notReady)
    {
        while (notReady(command))
            Sys_SleepMilliseconds(1);
    }
    WorkerCmd_SignalSleepers();
    WorkerCmd_Execute(queue, const_cast<void *>(command));
}

void WorkerCmd_PushPhysics(const void *command) { WorkerCmd_Push(WRKCMD_ZIDE_PHYSICS, command); }

bool WorkerCmd_RunOne(int queue)
{
    WorkerCmdQueueState &q = workerCmd_queues[queue];
    for (;;)
    {
        if (WorkerCmd_Add(&q.ready, -1) + 1 >= 1)
            break;
        if (WorkerCmd_Add(&q.ready, 1) <= 0)
            return false;
    }

    alignas(16) uint8_t command[WORKER_CMD_MAX_ITEM_SIZE];
    const WorkerCmdNotReady notReady = workerCmd_defs[queue].notReady;
    // The command is copied before the read ticket advances; the swap of the
    // ticket tells whether the copy is still the command at the head.  The
    // ticket counts through many laps of the ring before it wraps, so that a
    // consumer delayed while the ring went round once cannot mistake a newer
    // command in the same slot for the one it copied.
    const int32_t ticketWrap = (INT32_MAX / q.capacity) * q.capacity;
    for (;;)
    {
        const int32_t ticket = WorkerCmd_Load(&q.readIndex);
        const int32_t slot = ticket % q.capacity;
        std::memcpy(command, q.buffer + slot * q.itemSize, static_cast<size_t>(q.itemSize));
        if (notReady && notReady(command))
        {
            WorkerCmd_Add(&q.ready, 1);
            return false;
        }
        const int32_t next = ticket + 1 == ticketWrap ? 0 : ticket + 1;
        if (WorkerCmd_CompareSwap(&q.readIndex, ticket, next))
            break;
        if (workerCmd_defs[queue].retry)
            workerCmd_defs[queue].retry();
    }

    WorkerCmd_SignalSleepers();
    WorkerCmd_Execute(queue, command);
    WorkerCmd_Add(&q.pending, -1);
    WorkerCmd_SignalSleepers();
    return true;
}

bool WorkerCmd_HelpUntil(WorkerCmdDoneTest done)
{
    if (done())
        return true;
    Sys_ResetWorkerSignal();
    for (;;)
    {
        bool finished = false;
        const bool ran = WorkerCmd_RunPass(done, &finished);
        if (finished || done())
            return true;
        if (!ran)
            return false;
    }
}

void WorkerCmd_WaitQueue(int queue)
{
    int32_t *slot = WorkerCmd_WaitedSlot();
    __atomic_store_n(slot, queue, __ATOMIC_SEQ_CST);
    workerCmd_threadWaitedQueue = queue;
    if (WorkerCmd_Load(&workerCmd_queues[queue].pending) > 0)
    {
        WorkerCmd_SignalSleepers();
        for (;;)
        {
            if (WorkerCmd_WaitedQueueIdle() || WorkerCmd_HelpUntil(WorkerCmd_WaitedQueueIdle))
                break;
            WorkerCmd_SleepOnSignal();
            if (WorkerCmd_Load(&workerCmd_queues[queue].pending) <= 0)
                break;
        }
    }
    __atomic_store_n(slot, -1, __ATOMIC_SEQ_CST);
    workerCmd_threadWaitedQueue = -1;
}

void WorkerCmd_WaitPhysicsQueue() { WorkerCmd_WaitQueue(WRKCMD_ZIDE_PHYSICS); }

void WorkerCmd_ThreadMain(int)
{
    // Worker threads never recover: an error raised here stops the program.
    if (Com_TrapErrors(WorkerCmd_WorkerLoop, nullptr))
        Com_FatalWithPendingError();
}

bool WorkerCmd_WaitedQueueIdle()
{
    const int queue = workerCmd_threadWaitedQueue;
    return queue == -1 || WorkerCmd_Load(&workerCmd_queues[queue].pending) <= 0;
}

bool WorkerCmd_AllQueuesIdle()
{
    for (int queue = 0; queue < WORKER_CMD_QUEUE_COUNT; queue++)
        if (WorkerCmd_Load(&workerCmd_queues[queue].pending) > 0)
            return false;
    return true;
}

bool WorkerCmd_NonWaterQueuesIdle()
{
    for (int queue = WRKCMD_FX_SPOT_LIGHT; queue < WORKER_CMD_QUEUE_COUNT; queue++)
        if (WorkerCmd_Load(&workerCmd_queues[queue].pending) > 0)
            return false;
    return true;
}

void WorkerCmd_WaitUntil(WorkerCmdDoneTest done, bool sleep)
{
    while (!done())
    {
        if (WorkerCmd_HelpUntil(done) || !sleep)
            return;
        WorkerCmd_SleepOnSignal();
        if (done())
            return;
    }
}

void WorkerCmd_DrainAll()
{
    Sys_ResetWorkerSignal();
    WorkerCmd_RunPassesUntilIdle();
}

void WorkerCmd_WaitAllQueues() { WorkerCmd_WaitUntil(WorkerCmd_AllQueuesIdle, true); }

void WorkerCmd_WaitNonWaterQueues() { WorkerCmd_WaitUntil(WorkerCmd_NonWaterQueuesIdle, true); }

void WorkerCmd_ApplyThreadDvars()
{
    bool changed = false;
    for (const DvarRecord *dvar : workerCmd_threadDvars)
        if (dvar && dvar->modified)
            changed = true;
    if (!changed)
        return;
    Com_SyncBeforeWorldChange();
    for (const DvarRecord *dvar : workerCmd_threadDvars)
        if (dvar)
            Dvar_ResetModifiedFlag(dvar);
}

const WorkerCmdQueueState *WorkerCmd_QueueState(int queue) { return &workerCmd_queues[queue]; }

const char *WorkerCmd_QueueName(int queue) { return workerCmd_defs[queue].name; }

bool WorkerCmd_ThreadsStarted() { return workerCmd_threadsStarted; }
