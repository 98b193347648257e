// Threads: the fixed thread indices, each thread's block of thread-local value
// slots, worker-thread start, sleeps and signals (a semaphore paired with a
// flag, used to wake sleeping workers).
#pragma once

#include "universal/base.h"

#include <semaphore.h>

// Thread indices.  Only the main thread and, when multi-threading is allowed,
// the worker threads ever run on the server; the others belong to a rendering
// set-up that the server never starts.
constexpr int THREAD_INDEX_MAIN = 0;
constexpr int THREAD_INDEX_PARSER = 1;   // own parser state and file-handle range
constexpr int THREAD_INDEX_WORKER0 = 2;  // worker n runs as index n + 2
constexpr int THREAD_WORKER_COUNT_MAX = 8;
constexpr int THREAD_INDEX_RENDER_10 = 10;
constexpr int THREAD_INDEX_RENDER_11 = 11;
constexpr int THREAD_INDEX_SLOT12 = 12;  // own file-handle range
constexpr int THREAD_INDEX_COUNT = 13;

// The four thread-local slots of a thread (slot 0 is unused).
enum ThreadValue : int32_t
{
    THREAD_VALUE_VA = 1,         // ComFormatBlock of the thread (Com_FormatTemp)
    THREAD_VALUE_ERROR_JMP = 2,  // the thread's error trap record
    THREAD_VALUE_TRACE = 3,      // the thread's collision trace scratch
    THREAD_VALUE_COUNT = 4,
};

// Sizes of the per-index static records that slots 2 and 3 point at.
constexpr int THREAD_ERROR_JMP_SIZE = 156;
constexpr int THREAD_TRACE_SCRATCH_SIZE = 20;

// The program's event object.  The semaphore's count mirrors the flag: 1
// while set, 0 while clear.
struct ThreadSignal
{
    int32_t created;
    int32_t manualReset;  // 1: stays set until cleared, every waiter passes
    volatile int32_t signalled;
    sem_t semaphore;
};
static_assert(sizeof(sem_t) == 16);
static_assert(sizeof(ThreadSignal) == 28);

typedef void (*ThreadFunction)(int threadIndex);

// Process start, on the main thread: records index 0, counts the processors
// and sets up the main thread's thread-local slots.
void Sys_InitThreadInfo();
int Sys_ProcessorCount();
// The default number of worker threads for the recorded processor count.
int Sys_WorkerThreadCount();
// The same rule for a given processor count (taken as unsigned).
int Sys_WorkerThreadCountFor(int processorCount);

// Starts worker thread n (0..7, thread index n + 2), detached, running
// function (thread index).  False when the thread could not be created.
bool Sys_SpawnWorkerThread(ThreadFunction function, int n);
// Start routine of every thread this module creates; the argument is the
// thread index.
void *Sys_ThreadEntry(void *threadIndex);

bool Sys_OnMainThread();
bool Sys_OnParserThread();
bool Sys_OnThreadSlot12();

// Slots of the calling thread's block.
void Sys_StoreThreadLocal(int slot, void *value);
void *Sys_ThreadLocalValue(int slot);
// True when the calling thread has a thread-local block.
bool Sys_HasThreadLocals();
// Points the calling thread at the block of threadIndex and fills its slots.
void Sys_AttachThreadLocals(int threadIndex);

void Sys_SleepMilliseconds(int milliseconds);
void Sys_SleepMicroseconds(int microseconds);

// Makes a signal: count 0, then set or cleared to initialState.
void Sys_CreateSignal(ThreadSignal *signal, bool manualReset, bool initialState);
void Sys_SetSignal(ThreadSignal *signal);
void Sys_ClearSignal(ThreadSignal *signal);
// Takes the signal, waiting at most milliseconds (0 polls).  True when taken.
bool Sys_WaitSignal(ThreadSignal *signal, int milliseconds);
// Waits without limit; returns 0 for an auto-reset signal, else its flag.
int Sys_WaitSignalForever(ThreadSignal *signal);
// The semaphore count (for diagnostics and tests).
int Sys_SignalCount(ThreadSignal *signal);

// The worker signal: manual-reset, made clear by the worker start-up.
void Sys_CreateWorkerSignal();
void Sys_WaitWorkerSignal();
void Sys_RaiseWorkerSignal();
void Sys_ResetWorkerSignal();

// --- Rendering set-up hand-overs (never used on the server) -----------------

// Request flags 0..10: posting sets the flag and wakes the taker, which takes
// the lowest set flag.
constexpr int SYS_RENDER_REQUEST_COUNT = 11;
void Sys_PostRenderRequest(int request);
int Sys_TakeRenderRequest();
void Sys_ClearRenderRequest(int request);

// The one-pointer "smpData" hand-over slot.
void Sys_SetSmpData(void *data);
void *Sys_TakeSmpData();
bool Sys_HasSmpData();

// The suspend flag: raised once, never cleared.
void Sys_SuspendOtherThreads();
void Sys_WaitWhileSuspended();
void Sys_AttachAndWaitWhileSuspended(int threadIndex);

// The zone loader polls this while it waits for the start-up zone.
int Sys_IsRendererReady();
