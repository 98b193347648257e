// Worker command queues: commands run at once on the posting thread unless
// workers are allowed and enabled; on the worker threads every physics
// command runs exactly once, a full queue runs the command at once, and an
// error on a worker stops the program.
#include "universal/com_worker.h"

#include "tests/support/error_capture.h"
#include "tests/support/server_process.h"
#include "universal/com_error.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"
#include "universal/sys_thread.h"
#include "physics/physics.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <dirent.h>
#include <thread>
#include <vector>

namespace
{
// What a test job records about one run.
struct JobRun
{
    // Compared with 1 by the tests: 0 means the command was lost, 2 that it ran twice. It is
    // atomic because workers raise it while a test thread may be reading it.
    std::atomic<int> runs{0};
    // Is set but not cleared again, so false can also mean that the job has not run yet; read it
    // together with runs.
    std::atomic<bool> onPostingThread{false};
};

// The payload is copied byte for byte into the command, but record is only a borrowed pointer. The
// JobRun must outlive the command, so tests wait for the queue before their records go out of
// scope.
struct TestCommandData
{
    int32_t id;
    JobRun *record;
    std::thread::id poster;
};
// MakeCommand and WorkerTest_Record copy sizeof(TestCommandData) bytes with no check at run time,
// so a payload that grows past this bound has to fail the build.
static_assert(sizeof(TestCommandData) <= 56);

std::atomic<bool> worker_gateOpen{true};
// Counts the blocking jobs that have started, not those that have finished.
std::atomic<int> worker_blockedJobs{0};

void WorkerTest_Record(ZidePhysicsCommand *command)
{
    TestCommandData data;
    std::memcpy(&data, command->arguments, sizeof(data));
    if (data.poster == std::this_thread::get_id())
        data.record->onPostingThread = true;
    // The count goes up last: a thread that sees runs become 1 then also sees the final value of
    // onPostingThread.
    data.record->runs.fetch_add(1);
}

// A job that takes a moment, so that commands are still running while
// other threads post and wait.
void WorkerTest_RecordSlowly(ZidePhysicsCommand *command)
{
    // volatile keeps the compiler from removing a loop whose result nobody uses.
    volatile int spin = 0;
    for (int i = 0; i < 2000; i++)
        spin = spin + i;
    WorkerTest_Record(command);
}

// Holds its thread until the gate opens. The start is counted before the wait, so a test can tell
// that the job is running while its record still shows 0 runs.
void WorkerTest_Block(ZidePhysicsCommand *command)
{
    worker_blockedJobs.fetch_add(1);
    while (!worker_gateOpen.load())
        std::this_thread::yield();
    WorkerTest_Record(command);
}

// Ignores its command and touches no record, which is why the death test can pass a null one.
void WorkerTest_Raise(ZidePhysicsCommand *) { Com_RaiseError(ERR_DROP, "physics job failed on a worker"); }

// A command keeps only a pointer to its job, so these descriptors have static lifetime and stay
// valid however late a worker takes the command.
const ZidePhysicsJob workerTest_recordJob = {WorkerTest_Record};
const ZidePhysicsJob workerTest_slowJob = {WorkerTest_RecordSlowly};
const ZidePhysicsJob workerTest_blockJob = {WorkerTest_Block};
const ZidePhysicsJob workerTest_raiseJob = {WorkerTest_Raise};

// Stores the calling thread as the poster, so call it on the thread that will push the command;
// otherwise onPostingThread means nothing.
ZidePhysicsCommand MakeCommand(const ZidePhysicsJob *job, int id, JobRun *record)
{
    ZidePhysicsCommand command{};
    TestCommandData data{id, record, std::this_thread::get_id()};
    std::memcpy(command.arguments, &data, sizeof(data));
    command.job = job;
    return command;
}

// Starts the worker threads once per process.
void EnsureWorkers()
{
    TestCore_DeclarePrintDvars();
    // Runs before each fixture test, so the switch is on again even if an earlier test left it
    // off.
    Dvar_AssignBool(com_smpAllowed, true);
    if (!WorkerCmd_ThreadsStarted())
        WorkerCmd_Init();
    ASSERT_TRUE(WorkerCmd_ThreadsStarted());
}

// Sets just one of the two switches; commands are queued only while com_smpAllowed is true as
// well.
void SetQueuesEnabled(bool enabled) { Dvar_AssignBoolByName("r_smp_worker", enabled); }

// Waits, without a time limit of its own, for a condition that other threads
// bring about (the test's own time-out catches a hang).
template <class F>
void WaitFor(F &&condition)
{
    while (!condition())
        std::this_thread::yield();
}

class WorkerCmdTest : public ::testing::Test
{
protected:
    void SetUp() override { EnsureWorkers(); }
    void TearDown() override
    {
        // The gate has to open before the wait. A test that stopped at a failed assertion may
        // leave jobs spinning on it, and the wait would then not end.
        worker_gateOpen = true;
        WorkerCmd_WaitPhysicsQueue();
        SetQueuesEnabled(false);
    }
};
}  // namespace

TEST_F(WorkerCmdTest, WorkerDvarsAreDeclared)
{
    const DvarRecord *worker = Dvar_Lookup("r_smp_worker");
    ASSERT_NE(worker, nullptr);
    EXPECT_EQ(worker->type, DVAR_TYPE_BOOL);
    // Looks at the reset value, because the tests change the current one.
    EXPECT_FALSE(worker->resetValue.enabled);
    EXPECT_STREQ(worker->description, "Process renderer front end in a separate thread");

    const DvarRecord *threads = Dvar_Lookup("r_smp_worker_threads");
    ASSERT_NE(threads, nullptr);
    EXPECT_EQ(threads->resetValue.integer, Sys_WorkerThreadCount());
    EXPECT_EQ(threads->domain.integer.min, 2);
    EXPECT_EQ(threads->domain.integer.max, 8);

    // Every slot has a dvar, even one without a worker to run. With a worker count of 4, slots 0
    // to 3 are enabled and the slots from 4 up are read-only and off.
    for (int n = 0; n < WORKER_CMD_THREAD_COUNT; n++)
    {
        const DvarRecord *dvar = Dvar_Lookup(("r_smp_worker_thread" + std::to_string(n)).c_str());
        ASSERT_NE(dvar, nullptr) << n;
        if (n < Sys_WorkerThreadCount())
        {
            EXPECT_TRUE(dvar->current.enabled) << n;
            EXPECT_STREQ(dvar->description, "Enable worker thread");
        }
        else
        {
            EXPECT_FALSE(dvar->current.enabled) << n;
            EXPECT_TRUE(dvar->flags & DVAR_FLAG_READ_ONLY) << n;
            EXPECT_STREQ(dvar->description, "Worker thread always disabled; not enough hardware threads");
        }
    }
}

TEST_F(WorkerCmdTest, CommandsRunAtOnceUnlessBothSwitchesAreOn)
{
    struct Setting
    {
        bool smpAllowed;
        bool worker;
    };
    for (Setting setting : {Setting{false, false}, Setting{false, true}, Setting{true, false}})
    {
        Dvar_AssignBool(com_smpAllowed, setting.smpAllowed);
        SetQueuesEnabled(setting.worker);
        JobRun record;
        ZidePhysicsCommand command = MakeCommand(&workerTest_recordJob, 1, &record);
        WorkerCmd_PushPhysics(&command);
        // Read straight after the push with no wait between, so the command must have finished
        // inside the push.
        EXPECT_EQ(record.runs.load(), 1);
        EXPECT_TRUE(record.onPostingThread);
        EXPECT_EQ(WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS)->pending, 0);
        WorkerCmd_WaitPhysicsQueue();
    }
    Dvar_AssignBool(com_smpAllowed, true);
}

TEST_F(WorkerCmdTest, FullQueueRunsTheCommandOnThePostingThread)
{
    SetQueuesEnabled(true);
    const WorkerCmdQueueState *queue = WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS);
    // The five jobs below depend on this number: a ring of 6 slots holds 5 commands. If the
    // capacity changes, the array and the counts must change with it.
    ASSERT_EQ(queue->capacity, 6);

    // Five blocking jobs fill the queue (it holds at most capacity - 1); only
    // worker threads can run them while this thread waits.
    worker_gateOpen = false;
    worker_blockedJobs = 0;
    JobRun blocked[5];
    for (int i = 0; i < 5; i++)
    {
        ZidePhysicsCommand command = MakeCommand(&workerTest_blockJob, i, &blocked[i]);
        WorkerCmd_PushPhysics(&command);
    }
    // Reaching 5 takes five worker threads at the same time, since each job keeps its thread until
    // the gate opens.
    WaitFor([] { return worker_blockedJobs.load() == 5; });
    // Commands that a worker has taken but not finished still count as pending, so the queue is
    // full although nothing in it is waiting for a thread.
    EXPECT_EQ(queue->pending, 5);

    JobRun sixth;
    // Uses the plain recording job: a blocking one would spin on this thread, which is the one
    // that must open the gate.
    ZidePhysicsCommand command = MakeCommand(&workerTest_recordJob, 5, &sixth);
    WorkerCmd_PushPhysics(&command);
    EXPECT_EQ(sixth.runs.load(), 1);
    EXPECT_TRUE(sixth.onPostingThread);

    worker_gateOpen = true;
    WorkerCmd_WaitPhysicsQueue();
    EXPECT_EQ(queue->pending, 0);
    for (JobRun &run : blocked)
    {
        EXPECT_EQ(run.runs.load(), 1);
        EXPECT_FALSE(run.onPostingThread);
    }
}

TEST_F(WorkerCmdTest, QueueOfCapacityOneNeverHoldsCommands)
{
    SetQueuesEnabled(true);
    uint8_t command[32] = {};
    // One slot is kept free, so a capacity of 1 leaves room for 1 - 1 = 0 commands and nothing may
    // remain queued after a push.
    for (int queue : {WRKCMD_FX_SPOT_LIGHT, WRKCMD_ADD_SCENE_ENT, WRKCMD_COOKIE, WRKCMD_MARK_VERTS})
    {
        ASSERT_EQ(WorkerCmd_QueueState(queue)->capacity, 1) << WorkerCmd_QueueName(queue);
        WorkerCmd_Push(queue, command);
        EXPECT_EQ(WorkerCmd_QueueState(queue)->pending, 0) << WorkerCmd_QueueName(queue);
        EXPECT_EQ(WorkerCmd_QueueState(queue)->ready, 0) << WorkerCmd_QueueName(queue);
    }
}

TEST_F(WorkerCmdTest, StressEveryCommandRunsExactlyOnce)
{
    SetQueuesEnabled(true);
    constexpr int POSTERS = 4;
    constexpr int PER_POSTER = 20000;
    // Sized once and not resized, because commands hold pointers to the elements.
    std::vector<JobRun> runs(POSTERS * PER_POSTER);

    // After its own wait, each poster finds its commands finished, even while
    // other threads wait for the same queue.
    std::atomic<int> unfinishedAfterWait{0};
    std::vector<std::thread> posters;
    for (int p = 0; p < POSTERS; p++)
    {
        posters.emplace_back([p, &runs, &unfinishedAfterWait] {
            for (int i = 0; i < PER_POSTER; i++)
            {
                // Gives each command its own record: poster 2 at i = 5 uses 2 * 20000 + 5 = 40005,
                // so no two posters share one.
                const int id = p * PER_POSTER + i;
                ZidePhysicsCommand command = MakeCommand(&workerTest_slowJob, id, &runs[id]);
                WorkerCmd_PushPhysics(&command);
                // Checks the block just posted: at i = 1999 the loop covers the poster's commands
                // 1000 to 1999.
                if (i % 1000 == 999)
                {
                    WorkerCmd_WaitPhysicsQueue();
                    for (int done = id - 999; done <= id; done++)
                        unfinishedAfterWait += runs[done].runs.load() == 0;
                }
            }
            WorkerCmd_WaitPhysicsQueue();
        });
    }
    // The main thread posts too and waits for the queue while the others post.
    JobRun mainRuns[1000];
    for (int i = 0; i < 1000; i++)
    {
        // The jobs do not read the id; the record pointer tells the runs apart, so -1 can serve
        // for all of them.
        ZidePhysicsCommand command = MakeCommand(&workerTest_recordJob, -1, &mainRuns[i]);
        WorkerCmd_PushPhysics(&command);
        if (i % 100 == 99)
            WorkerCmd_WaitPhysicsQueue();
    }
    for (std::thread &poster : posters)
        poster.join();
    WorkerCmd_WaitPhysicsQueue();

    int wrong = 0;
    for (const JobRun &run : runs)
        wrong += run.runs.load() != 1;
    for (const JobRun &run : mainRuns)
        wrong += run.runs.load() != 1;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(unfinishedAfterWait.load(), 0);

    // The ring is consistent after many wraps: everything committed was taken.
    const WorkerCmdQueueState *queue = WorkerCmd_QueueState(WRKCMD_ZIDE_PHYSICS);
    EXPECT_EQ(queue->pending, 0);
    EXPECT_EQ(queue->ready, 0);
    // committed is a byte offset inside the ring, while writeCursor may run past its end and is
    // reduced before comparing.
    EXPECT_EQ(queue->committed, queue->writeCursor % queue->bufferSize);
    // readIndex counts items and committed counts bytes, hence the division: an offset of three
    // items corresponds to slot 3.
    EXPECT_EQ(queue->readIndex % queue->capacity, queue->committed / queue->itemSize);
    EXPECT_TRUE(WorkerCmd_AllQueuesIdle());
}

TEST(WorkerCmdDeathTest, ErrorOnAWorkerIsFatal)
{
    // This style starts the test binary afresh for the child, which then creates its own workers.
    // A plain fork would carry over only the calling thread. The flag is global, so it is set back
    // at the end.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // If no worker raises the error within about 20 seconds, the child exits with 0 and the
    // expected code 1 is not met.
    EXPECT_EXIT(
        {
            EnsureWorkers();
            SetQueuesEnabled(true);
            ZidePhysicsCommand command = MakeCommand(&workerTest_raiseJob, 0, nullptr);
            WorkerCmd_PushPhysics(&command);
            // Only a worker may take it: this thread just waits to be ended.
            for (int i = 0; i < 20000; i++)
                Sys_SleepMilliseconds(1);
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "Sys_Error: physics job failed on a worker");
    GTEST_FLAG_SET(death_test_style, "fast");
}

namespace
{
// Linux lists one directory per thread under /proc/<pid>/task; the entries "." and ".." are left
// out. Returns -1 if the directory cannot be opened.
int ThreadCount(int pid)
{
    DIR *tasks = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
    if (!tasks)
        return -1;
    int count = 0;
    while (dirent *entry = readdir(tasks))
        count += entry->d_name[0] != '.';
    closedir(tasks);
    return count;
}
}  // namespace

TEST(WorkerCmdProcess, MultiThreadingAtStartupStartsEightWorkers)
{
    {
        ServerProcess server({"+set", "sys_smp_allowed", "1"});
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        // One main thread plus one per worker slot. It is a lower bound, so further threads in the
        // server do no harm.
        EXPECT_GE(ThreadCount(server.Pid()), 1 + WORKER_CMD_THREAD_COUNT);
        server.Send("r_smp_worker_thread0\n");
        EXPECT_TRUE(server.WaitForStderr("\"r_smp_worker_thread0\" is: \"1^7\"")) << server.Stderr();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
    {
        ServerProcess server({});
        ASSERT_TRUE(server.WaitForStderr("--- Common Initialization Complete ---")) << server.Stderr();
        EXPECT_LT(ThreadCount(server.Pid()), 1 + WORKER_CMD_THREAD_COUNT);
        server.Send("r_smp_worker_thread0\n");
        EXPECT_TRUE(server.WaitForStderr("\"r_smp_worker_thread0\" is: \"0^7\"")) << server.Stderr();
        server.Send("quit\n");
        EXPECT_EQ(server.Wait(), 0);
    }
}
