// Thread identity, thread-local value slots, worker-thread start, sleeps and
// signals.
#include "universal/sys_thread.h"

#include "universal/com_string.h"
#include "universal/sys_main.h"

#include <atomic>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <unistd.h>

namespace
{
struct ThreadLocalBlock
{
    // Indexed by ThreadValue, so entry 0 stays unused.
    void *values[THREAD_VALUE_COUNT];
};

// Zero means that no thread is recorded for the index; Sys_IsThread answers false for such an
// entry without comparing.
pthread_t sys_threadHandles[THREAD_INDEX_COUNT];
ThreadFunction sys_threadFunctions[THREAD_INDEX_COUNT];
// A block belongs to a thread index and not to a thread: threads attached to the same index share
// its values.
ThreadLocalBlock sys_threadBlocks[THREAD_INDEX_COUNT];
// Stored with release order after the main thread's handle, processor count and block pointer are
// written, so a thread that loads true with acquire order also sees those writes.
std::atomic<bool> sys_mainThreadKnown;

// Each thread's own block; null until the thread is attached to an index.
thread_local ThreadLocalBlock *sys_threadLocals;

int sys_processorCount = 1;

// Static storage starts as zero, so created reads 0 until Sys_CreateWorkerSignal first runs.
ThreadSignal sys_workerSignal;

int32_t Sys_ReadFlag(const ThreadSignal *signal) { return __atomic_load_n(&signal->signalled, __ATOMIC_SEQ_CST); }

// Brings the semaphore's count to the flag's value (0 or 1); re-reads the flag
// after every step so that a concurrent set and clear end with the count of
// the last written flag.
void Sys_SyncSignalCount(ThreadSignal *signal)
{
    // With the flag at 1 and the count at 0, one pass posts, reads the flag again and returns with
    // a count of 1. Had a clear come in between, the second read gives 0 and the next pass takes
    // the unit back.
    for (;;)
    {
        int count = 0;
        sem_getvalue(&signal->semaphore, &count);
        if (Sys_ReadFlag(signal) == 1)
        {
            if (count == 0)
                sem_post(&signal->semaphore);
            if (Sys_ReadFlag(signal) == 1)
                return;
        }
        else
        {
            // The clear side returns only after it has seen the count at 0. sem_trywait does not
            // block, so when a waiter takes the unit first, the next pass simply reads 0.
            if (count <= 0)
                return;
            sem_trywait(&signal->semaphore);
        }
    }
}

// The process start records the main thread; a program that skipped it (the
// test programs) gets the first thread that needs an identity as its main
// thread.
void Sys_EnsureThreadInfo()
{
    if (!sys_mainThreadKnown.load(std::memory_order_acquire))
    {
        static std::once_flag once;
        std::call_once(once, [] {
            // Sys_InitThreadInfo can also be called directly, so the flag may have been set
            // between the outer test and this one.
            if (!sys_mainThreadKnown.load(std::memory_order_acquire))
                Sys_InitThreadInfo();
        });
    }
}

ThreadLocalBlock *Sys_CurrentBlock()
{
    // A thread that is neither the main thread nor attached still has a null pointer after this
    // step, and callers must handle the null result.
    if (!sys_threadLocals)
        Sys_EnsureThreadInfo();
    return sys_threadLocals;
}

bool Sys_IsThread(int index)
{
    Sys_EnsureThreadInfo();
    return sys_threadHandles[index] != 0 && pthread_equal(pthread_self(), sys_threadHandles[index]);
}
}  // namespace

void Sys_InitThreadInfo()
{
    sys_threadHandles[THREAD_INDEX_MAIN] = pthread_self();
    long processors = sysconf(_SC_NPROCESSORS_CONF);
    sys_processorCount = processors == -1 ? 1 : static_cast<int>(processors);
    sys_threadLocals = &sys_threadBlocks[THREAD_INDEX_MAIN];
    // Published before Com_InitThreadLocals, so that a check for thread info made from inside that
    // call returns at once instead of entering the running once block again.
    sys_mainThreadKnown.store(true, std::memory_order_release);
    Com_InitThreadLocals(THREAD_INDEX_MAIN);
}

int Sys_ProcessorCount() { return sys_processorCount; }

int Sys_WorkerThreadCountFor(int processorCount)
{
    // As unsigned, a negative count becomes a huge one and gives 8. Otherwise 4 processors give 2
    // workers, 6 give 4, 10 give 8 and 16 still give 8, which is THREAD_WORKER_COUNT_MAX.
    const uint32_t p = static_cast<uint32_t>(processorCount);
    if (p <= 4)
        return 2;
    if (p <= 10)
        return static_cast<int>(p) - 2;
    return 8;
}

int Sys_WorkerThreadCount() { return Sys_WorkerThreadCountFor(sys_processorCount); }

void *Sys_ThreadEntry(void *threadIndex)
{
    // The index travels in the pointer value itself, so no argument storage has to outlive the
    // thread's start.
    const int index = static_cast<int>(reinterpret_cast<intptr_t>(threadIndex));
    sys_threadLocals = &sys_threadBlocks[index];
    Com_InitThreadLocals(index);
    sys_threadFunctions[index](index);
    return nullptr;
}

bool Sys_SpawnWorkerThread(ThreadFunction function, int n)
{
    const int index = THREAD_INDEX_WORKER0 + n;
    // Records the main thread before the worker exists; otherwise a worker that asked first could
    // be taken for it.
    Sys_EnsureThreadInfo();
    // Must be stored before pthread_create, because the new thread reads it in Sys_ThreadEntry.
    sys_threadFunctions[index] = function;
    pthread_t handle{};
    if (pthread_create(&handle, nullptr, Sys_ThreadEntry, reinterpret_cast<void *>(static_cast<intptr_t>(index))) != 0)
    {
        sys_threadHandles[index] = 0;
        return false;
    }
    pthread_detach(handle);
    sys_threadHandles[index] = handle;
    return sys_threadHandles[index] != 0;
}

bool Sys_OnMainThread() { return Sys_IsThread(THREAD_INDEX_MAIN); }
bool Sys_OnParserThread() { return Sys_IsThread(THREAD_INDEX_PARSER); }
bool Sys_OnThreadSlot12() { return Sys_IsThread(THREAD_INDEX_SLOT12); }

void Sys_StoreThreadLocal(int slot, void *value)
{
    ThreadLocalBlock *block = Sys_CurrentBlock();
    if (!block)
        Sys_Error("thread-local slot %i written on a thread without thread-local values", slot);
    block->values[slot] = value;
}

void *Sys_ThreadLocalValue(int slot)
{
    ThreadLocalBlock *block = Sys_CurrentBlock();
    // Reading without a block gives null, while Sys_StoreThreadLocal treats the same state as an
    // error.
    return block ? block->values[slot] : nullptr;
}

// Looks at the pointer only and does not go through Sys_EnsureThreadInfo, so asking never turns
// the caller into the main thread.
bool Sys_HasThreadLocals() { return sys_threadLocals != nullptr; }

// Leaves the handle table alone, so Sys_IsThread does not recognise a thread that was only
// attached here.
void Sys_AttachThreadLocals(int threadIndex)
{
    sys_threadLocals = &sys_threadBlocks[threadIndex];
    Com_InitThreadLocals(threadIndex);
}

void Sys_SleepMilliseconds(int milliseconds) { usleep(static_cast<useconds_t>(milliseconds) * 1000u); }

void Sys_SleepMicroseconds(int microseconds) { usleep(static_cast<useconds_t>(microseconds)); }

// --- Signals -------------------------------------------------------------------

void Sys_CreateSignal(ThreadSignal *signal, bool manualReset, bool initialState)
{
    signal->manualReset = manualReset ? 1 : 0;
    sem_init(&signal->semaphore, 0, 0);
    signal->created = 1;
    if (initialState)
        Sys_SetSignal(signal);
    else
        Sys_ClearSignal(signal);
}

void Sys_SetSignal(ThreadSignal *signal)
{
    // The flag has to change first, since Sys_SyncSignalCount steers the count towards whatever
    // the flag says.
    __atomic_store_n(&signal->signalled, 1, __ATOMIC_SEQ_CST);
    Sys_SyncSignalCount(signal);
}

void Sys_ClearSignal(ThreadSignal *signal)
{
    __atomic_store_n(&signal->signalled, 0, __ATOMIC_SEQ_CST);
    Sys_SyncSignalCount(signal);
}

// Taking an auto-reset signal lowers the count but leaves the flag at 1. A later set still wakes a
// waiter, because the sync looks at the count; several sets before one take leave a single unit.
bool Sys_WaitSignal(ThreadSignal *signal, int milliseconds)
{
    if (milliseconds == 0)
    {
        while (sem_trywait(&signal->semaphore) != 0)
        {
            // A manual-reset signal that is set only looks empty while another
            // waiter is between its take and its re-post.
            if (!signal->manualReset || Sys_ReadFlag(signal) != 1)
                return false;
            Sys_SleepMicroseconds(50);
        }
    }
    else
    {
        // sem_timedwait wants an absolute CLOCK_REALTIME time. For 2500 ms starting at 10.7 s, the
        // sums give 12 s and 1200000000 ns, which the carry turns into 13.2 s.
        timespec deadline{};
        clock_gettime(CLOCK_REALTIME, &deadline);
        deadline.tv_sec += milliseconds / 1000;
        deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        for (;;)
        {
            if (sem_timedwait(&signal->semaphore, &deadline) == 0)
                break;
            // The deadline is absolute, so a retry after an interruption does not lengthen the
            // wait. Every other error, a timeout included, counts as not taken.
            if (errno != EINTR)
                return false;
        }
    }
    // The take used up the one unit. The sync puts it back for the next waiter if the flag is
    // still set, and leaves the count at 0 if the signal was cleared meanwhile.
    if (signal->manualReset)
        Sys_SyncSignalCount(signal);
    return true;
}

int Sys_WaitSignalForever(ThreadSignal *signal)
{
    while (sem_wait(&signal->semaphore) != 0 && errno == EINTR)
    {}
    if (!signal->manualReset)
        return 0;
    Sys_SyncSignalCount(signal);
    // Can be 0 when another thread cleared the signal after this one woke.
    return Sys_ReadFlag(signal);
}

int Sys_SignalCount(ThreadSignal *signal)
{
    int count = 0;
    sem_getvalue(&signal->semaphore, &count);
    return count;
}

void Sys_CreateWorkerSignal()
{
    // The semaphore is initialised once only, as initialising one that is in use is undefined;
    // later calls just clear it.
    if (!sys_workerSignal.created)
        Sys_CreateSignal(&sys_workerSignal, true, false);
    else
        Sys_ClearSignal(&sys_workerSignal);
}

// Returns after about a millisecond even when nothing was raised and drops the result, so a caller
// must look for work itself.
void Sys_WaitWorkerSignal() { Sys_WaitSignal(&sys_workerSignal, 1); }
void Sys_RaiseWorkerSignal() { Sys_SetSignal(&sys_workerSignal); }
void Sys_ResetWorkerSignal() { Sys_ClearSignal(&sys_workerSignal); }

// --- Rendering set-up hand-overs ---------------------------------------------

namespace
{
std::atomic<int32_t> sys_renderRequests[SYS_RENDER_REQUEST_COUNT];
ThreadSignal sys_renderRequestSignal;
void *volatile sys_smpData;
volatile int32_t sys_suspendOthers;

ThreadSignal *Sys_RenderRequestSignal()
{
    // Created on first use by whichever side comes first, poster or taker.
    static std::once_flag once;
    std::call_once(once, [] { Sys_CreateSignal(&sys_renderRequestSignal, false, false); });
    return &sys_renderRequestSignal;
}
}  // namespace

void Sys_PostRenderRequest(int request)
{
    // Set before the signal, so that a taker woken by it finds the request.
    sys_renderRequests[request].store(1);
    Sys_SetSignal(Sys_RenderRequestSignal());
}

int Sys_TakeRenderRequest()
{
    for (;;)
    {
        for (int request = 0; request < SYS_RENDER_REQUEST_COUNT; ++request)
        {
            // The exchange tests and clears in one step, so two takers cannot both get one
            // request. With 3 and 7 posted, the first call returns 3 and the next returns 7
            // without waiting. A leftover signal only causes one more empty scan.
            if (sys_renderRequests[request].exchange(0) != 0)
                return request;
        }
        Sys_WaitSignalForever(Sys_RenderRequestSignal());
    }
}

void Sys_ClearRenderRequest(int request) { sys_renderRequests[request].store(0); }

void Sys_SetSmpData(void *data) { __atomic_store_n(&sys_smpData, data, __ATOMIC_SEQ_CST); }

// Reads and empties the slot in one step, so a stored pointer is handed to one taker only.
void *Sys_TakeSmpData() { return __atomic_exchange_n(&sys_smpData, nullptr, __ATOMIC_SEQ_CST); }

bool Sys_HasSmpData() { return __atomic_load_n(&sys_smpData, __ATOMIC_SEQ_CST) != nullptr; }

void Sys_SuspendOtherThreads()
{
    __atomic_store_n(&sys_suspendOthers, 1, __ATOMIC_SEQ_CST);
    // The flag stops a thread only when it calls Sys_WaitWhileSuspended; the pause gives the
    // others time to get there.
    Sys_SleepMilliseconds(200);
}

void Sys_WaitWhileSuspended()
{
    while (__atomic_load_n(&sys_suspendOthers, __ATOMIC_SEQ_CST))
        Sys_SleepMilliseconds(1);
}

void Sys_AttachAndWaitWhileSuspended(int threadIndex)
{
    // A thread that already has a block keeps it, and threadIndex is then ignored.
    if (!sys_threadLocals)
        Sys_AttachThreadLocals(threadIndex);
    Sys_WaitWhileSuspended();
}

int Sys_IsRendererReady() { return 1; }
