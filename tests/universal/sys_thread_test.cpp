// Thread identity, thread-local slots, worker threads and signals.
#include "universal/sys_thread.h"

#include "universal/com_string.h"

#include <gtest/gtest.h>

#include <chrono>

#include <atomic>
#include <thread>

// Checks thread identity, per-thread slots, the worker count, signals and the render hand-over by
// calling them from the test thread and from short-lived helper threads. Helper results come back
// through atomics, or through plain locals that are read after a join. Tests that look at identity
// or slots call Sys_InitThreadInfo first. Worker signal, render requests and hand-over slot have
// no object in the test, so their state outlives it and the tests clear or tolerate leftovers.
TEST(SysThread, WorkerCountFollowsProcessorCount)
{
    // Pairs of processor count and expected workers. The positive rows fit "processors minus two,
    // held between 2 and 8": 5 gives 3, 11 gives 8. Zero lands on the lower limit, but -1 lands on
    // the upper one.
    const int cases[][2] = {{1, 2}, {4, 2}, {5, 3}, {10, 8}, {11, 8}, {64, 8}, {0, 2}, {-1, 8}};
    for (const auto &c : cases)
        EXPECT_EQ(Sys_WorkerThreadCountFor(c[0]), c[1]) << c[0];
    Sys_InitThreadInfo();
    EXPECT_GE(Sys_ProcessorCount(), 1);
    // Compares against the pure function, so the check holds on a machine with any number of
    // processors.
    EXPECT_EQ(Sys_WorkerThreadCount(), Sys_WorkerThreadCountFor(Sys_ProcessorCount()));
}

TEST(SysThread, MainThreadIdentityAndSlots)
{
    Sys_InitThreadInfo();
    EXPECT_TRUE(Sys_OnMainThread());
    EXPECT_FALSE(Sys_OnParserThread());
    EXPECT_FALSE(Sys_OnThreadSlot12());
    EXPECT_NE(Sys_ThreadLocalValue(THREAD_VALUE_VA), nullptr);
    EXPECT_NE(Sys_ThreadLocalValue(THREAD_VALUE_ERROR_JMP), nullptr);
    EXPECT_NE(Sys_ThreadLocalValue(THREAD_VALUE_TRACE), nullptr);

    // Both start with the wrong answer, so a lambda that did not write them would fail the test.
    // Plain bools are enough because they are read after the join.
    bool otherIsMain = true;
    bool otherHasBlock = true;
    std::thread other([&] {
        otherIsMain = Sys_OnMainThread();
        otherHasBlock = Sys_HasThreadLocals();
    });
    other.join();
    EXPECT_FALSE(otherIsMain);
    EXPECT_FALSE(otherHasBlock);
}

namespace
{
// -1 means that no worker has reported yet; the polling loop waits for it to leave the negative
// range.
std::atomic<int> thread_ranIndex{-1};
std::atomic<void *> thread_workerBuffers{nullptr};
std::atomic<void *> thread_workerTrace{nullptr};
std::atomic<bool> thread_workerOnMain{true};

// Runs on the spawned worker and copies what that thread sees into the atomics, since its slots
// can't be read from the test thread.
void Thread_RecordWorker(int threadIndex)
{
    thread_workerBuffers = Sys_ThreadLocalValue(THREAD_VALUE_VA);
    thread_workerTrace = Sys_ThreadLocalValue(THREAD_VALUE_TRACE);
    thread_workerOnMain = Sys_OnMainThread();
    Com_FormatTemp("worker %d", threadIndex);
    // Stored last: once the test sees an index, the buffer, trace and main-thread values written
    // before it are visible too.
    thread_ranIndex = threadIndex;
}
}  // namespace

TEST(SysThread, WorkerThreadHasItsOwnSlots)
{
    Sys_InitThreadInfo();
    ASSERT_TRUE(Sys_SpawnWorkerThread(Thread_RecordWorker, 3));
    // Waits through at most 5000 sleeps of a millisecond, so a worker that does not start fails
    // the assertion below instead of hanging the run.
    for (int i = 0; i < 5000 && thread_ranIndex.load() < 0; ++i)
        Sys_SleepMilliseconds(1);
    ASSERT_EQ(thread_ranIndex.load(), THREAD_INDEX_WORKER0 + 3);
    EXPECT_NE(thread_workerBuffers.load(), nullptr);
    EXPECT_NE(thread_workerBuffers.load(), Sys_ThreadLocalValue(THREAD_VALUE_VA));
    EXPECT_NE(thread_workerTrace.load(), Sys_ThreadLocalValue(THREAD_VALUE_TRACE));
    EXPECT_FALSE(thread_workerOnMain.load());
}

TEST(SysThread, StoreAndReadSlot)
{
    Sys_InitThreadInfo();
    // The slot's old pointer is put back at the end; otherwise it would keep pointing at the local
    // marker after the test returns.
    void *saved = Sys_ThreadLocalValue(THREAD_VALUE_TRACE);
    int marker = 0;
    Sys_StoreThreadLocal(THREAD_VALUE_TRACE, &marker);
    EXPECT_EQ(Sys_ThreadLocalValue(THREAD_VALUE_TRACE), &marker);
    Sys_StoreThreadLocal(THREAD_VALUE_TRACE, saved);
}

TEST(SysSignal, SetAndClearKeepCountAtFlag)
{
    ThreadSignal signal{};
    // The first flag keeps the signal set after a wait (manual reset), the second is its initial
    // state.
    Sys_CreateSignal(&signal, false, false);
    EXPECT_EQ(signal.created, 1);
    EXPECT_EQ(Sys_SignalCount(&signal), 0);
    Sys_SetSignal(&signal);
    // A second set on a raised signal must not add up: the count stays 1, so one clear brings it
    // to 0.
    Sys_SetSignal(&signal);
    EXPECT_EQ(Sys_SignalCount(&signal), 1);
    Sys_ClearSignal(&signal);
    EXPECT_EQ(Sys_SignalCount(&signal), 0);
    EXPECT_EQ(signal.signalled, 0);

    ThreadSignal initiallySet{};
    Sys_CreateSignal(&initiallySet, true, true);
    EXPECT_EQ(Sys_SignalCount(&initiallySet), 1);
}

TEST(SysSignal, PollingWaits)
{
    ThreadSignal autoReset{};
    Sys_CreateSignal(&autoReset, false, false);
    EXPECT_FALSE(Sys_WaitSignal(&autoReset, 0));
    Sys_SetSignal(&autoReset);
    EXPECT_TRUE(Sys_WaitSignal(&autoReset, 0));
    EXPECT_FALSE(Sys_WaitSignal(&autoReset, 0));  // the wake-up was consumed

    ThreadSignal manual{};
    Sys_CreateSignal(&manual, true, true);
    EXPECT_TRUE(Sys_WaitSignal(&manual, 0));
    EXPECT_EQ(Sys_SignalCount(&manual), 1);
    EXPECT_TRUE(Sys_WaitSignal(&manual, 0));  // a second waiter passes too
    Sys_ClearSignal(&manual);
    EXPECT_FALSE(Sys_WaitSignal(&manual, 0));
}

TEST(SysSignal, TimedWaitTimesOutOrWakes)
{
    ThreadSignal signal{};
    Sys_CreateSignal(&signal, false, false);
    EXPECT_FALSE(Sys_WaitSignal(&signal, 1));

    // The delay lets the wait below block first. If the set wins the race instead, the signal
    // stays raised and the wait still passes.
    std::thread setter([&] {
        Sys_SleepMilliseconds(5);
        Sys_SetSignal(&signal);
    });
    EXPECT_TRUE(Sys_WaitSignal(&signal, 10000));
    setter.join();

    ThreadSignal manual{};
    Sys_CreateSignal(&manual, true, false);
    std::thread raiser([&] {
        Sys_SleepMilliseconds(5);
        Sys_SetSignal(&manual);
    });
    // The result matches the count left behind: 1 for a manual signal, 0 for an auto-reset one, as
    // checked further down.
    EXPECT_EQ(Sys_WaitSignalForever(&manual), 1);
    raiser.join();
    EXPECT_EQ(Sys_SignalCount(&manual), 1);

    // The timed wait above consumed the earlier set, so without this one the endless wait would
    // block.
    Sys_SetSignal(&signal);
    EXPECT_EQ(Sys_WaitSignalForever(&signal), 0);
    EXPECT_EQ(Sys_SignalCount(&signal), 0);
}

TEST(SysSignal, ConcurrentSetAndClearEndWithLastFlag)
{
    ThreadSignal signal{};
    Sys_CreateSignal(&signal, true, false);
    std::thread setter([&] {
        for (int i = 0; i < 2000; ++i)
            Sys_SetSignal(&signal);
    });
    std::thread clearer([&] {
        for (int i = 0; i < 2000; ++i)
            Sys_ClearSignal(&signal);
    });
    setter.join();
    clearer.join();
    // Counts during the race depend on timing and go unchecked. After both joins, one clear and
    // one set must give exactly 0 and 1, whatever the interleaving was.
    Sys_ClearSignal(&signal);
    EXPECT_EQ(Sys_SignalCount(&signal), 0);
    Sys_SetSignal(&signal);
    EXPECT_EQ(Sys_SignalCount(&signal), 1);
}

TEST(SysSignal, WorkerSignal)
{
    // Worker threads of earlier tests in this process may reset the signal
    // at any time, so only the wait on a reset signal is timed: it gives up
    // after about a millisecond instead of blocking.
    using Clock = std::chrono::steady_clock;
    Sys_CreateWorkerSignal();
    Sys_RaiseWorkerSignal();
    Sys_WaitWorkerSignal();
    Sys_ResetWorkerSignal();
    const Clock::time_point start = Clock::now();
    Sys_WaitWorkerSignal();
    const Clock::duration waited = Clock::now() - start;
    // The lower bound leaves room below the nominal millisecond, the upper one allows for a loaded
    // machine.
    EXPECT_GE(waited, std::chrono::microseconds(500));
    EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST(SysThread, RenderHandOvers)
{
    // A taker that finds no request sleeps until one is posted from another
    // thread, and then gets the lowest one set.
    for (int request = 0; request < SYS_RENDER_REQUEST_COUNT; ++request)
        Sys_ClearRenderRequest(request);
    std::atomic<int> taken{-1};
    std::thread taker([&] { taken = Sys_TakeRenderRequest(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(taken.load(), -1);  // still waiting
    Sys_PostRenderRequest(7);
    taker.join();
    EXPECT_EQ(taken.load(), 7);

    Sys_PostRenderRequest(9);
    Sys_PostRenderRequest(3);
    EXPECT_EQ(Sys_TakeRenderRequest(), 3);
    // Taking 3 left 9 pending. Without this clear the next take would return 9, the lower of 9 and
    // 10.
    Sys_ClearRenderRequest(9);
    Sys_PostRenderRequest(10);
    EXPECT_EQ(Sys_TakeRenderRequest(), 10);  // the cleared 9 is gone

    // The hand-over slot gives its pointer to exactly one taker.
    int data = 0;
    EXPECT_FALSE(Sys_HasSmpData());
    Sys_SetSmpData(&data);
    EXPECT_TRUE(Sys_HasSmpData());
    std::atomic<void *> first{nullptr};
    std::atomic<void *> second{nullptr};
    std::thread one([&] { first = Sys_TakeSmpData(); });
    std::thread two([&] { second = Sys_TakeSmpData(); });
    one.join();
    two.join();
    // Equal sides mean one winner: if the first thread has the pointer the second has null, and if
    // it has not, the second has something. Two nulls or two winners make the sides differ.
    EXPECT_EQ(first.load() == &data, second.load() == nullptr);
    EXPECT_TRUE(first.load() == &data || second.load() == &data);
    EXPECT_FALSE(Sys_HasSmpData());
    EXPECT_EQ(Sys_IsRendererReady(), 1);
}
