// The script interpreter against the Lua 5.4 interpreter on the same four
// workloads: a counting loop with arithmetic, recursive calls (fib), filling
// an array and summing it, and many threads that wait for a notify and are
// woken by it (Lua: coroutines that yield into a wait list, woken by a
// notify function and resumed by a scheduler loop).  Our side runs assembled
// byte code, as the compiler emits it for the same script; Lua runs the same
// programs as a program of its own (the Debian package: apt-get install
// lua5.4), started once and asked for one sample at a time, so that the two
// sides take turns sample by sample on the same processor.  Both sides time
// themselves on their CPU clock (thread CPU time here, os.clock() there)
// and every sample runs at least 50 ms; the figure is the ratio of the
// medians, ours divided by Lua's (below 1 is faster).
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "script/scr_opcodes.h"
#include "script/scr_local.h"
#include "tests/support/script_assembler.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int SAMPLES = 11;
constexpr double MIN_SAMPLE_SECONDS = 0.05;

// One sample of each workload; sized so that Lua, the faster side, still
// takes at least 50 ms a sample on this machine (checked at run time).
constexpr int LOOP_COUNT = 3000000;  // one count() a sample
constexpr int FIB_N = 25;
constexpr int FIB_CALLS = 10;  // fib(25) ten times a sample
constexpr int ARRAY_COUNT = 50000;
constexpr int ARRAY_CALLS = 30;  // array() thirty times a sample
constexpr int THREAD_COUNT = 1000;
constexpr int THREAD_ROUNDS = 200;  // notify and resume all threads 200 times a sample

using Label = ScriptAssembler::Label;

const char *const LUA_PROGRAM = R"lua(
local loopCount, fibN, fibCalls, arrayCount, arrayCalls, threadCount, threadRounds = ...
loopCount, fibN, fibCalls = tonumber(loopCount), tonumber(fibN), tonumber(fibCalls)
arrayCount, arrayCalls = tonumber(arrayCount), tonumber(arrayCalls)
threadCount, threadRounds = tonumber(threadCount), tonumber(threadRounds)

local function count()
  local i, s = 0, 0
  while i < loopCount do s = s + i * 2 % 7; i = i + 1 end
  return s
end
local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local function array()
  local a = {}
  local i = 0
  while i < arrayCount do a[i] = i; i = i + 1 end
  local s = 0
  i = 0
  while i < arrayCount do s = s + a[i]; i = i + 1 end
  return s
end

-- Threads: waittill puts the running coroutine on the name's wait list and
-- yields; notify moves the list to the run queue; runFrame resumes the queue.
local level = { count = 0 }
local waiting, runnable = {}, {}
local function waittill(name)
  local list = waiting[name]
  if not list then list = {}; waiting[name] = list end
  list[#list + 1] = coroutine.running()
  coroutine.yield()
end
local function notify(name)
  local list = waiting[name]
  if not list then return end
  waiting[name] = nil
  for k = 1, #list do runnable[#runnable + 1] = list[k] end
end
local function runFrame()
  local queue = runnable
  runnable = {}
  for k = #queue, 1, -1 do assert(coroutine.resume(queue[k])) end
end
local function waiter()
  while true do
    waittill("go")
    level.count = level.count + 1
  end
end
for k = 1, threadCount do assert(coroutine.resume(coroutine.create(waiter))) end

local samples = {
  count = function() return count() end,
  fib = function() local r = 0; for k = 1, fibCalls do r = fib(fibN) end return r end,
  array = function() local r = 0; for k = 1, arrayCalls do r = array() end return r end,
  threads = function()
    local before = level.count
    for k = 1, threadRounds do notify("go"); runFrame() end
    return level.count - before
  end,
}
for line in io.lines() do
  local work = samples[line]
  local t = os.clock()
  local result = work()
  io.write(string.format("%.9f %d\n", os.clock() - t, result))
  io.flush()
end
)lua";

struct Workloads
{
    Label count;
    Label fib;
    Label array;
    Label waiter;
    Label notifier;
};

Workloads Assemble(ScriptAssembler &as, uint16_t go, uint16_t countField)
{
    constexpr uint16_t I = 1, S = 2, A = 3, N = 4;
    Workloads w{as.NewLabel(), as.NewLabel(), as.NewLabel(), as.NewLabel(), as.NewLabel()};
    // count(): i = 0; s = 0; while (i < LOOP_COUNT) { s = s + i * 2 % 7; i++; } return s;
    {
        const Label top = as.NewLabel();
        const Label done = as.NewLabel();
        as.Bind(w.count);
        as.Params({}).Op(OP_DeclareLocal).U16(I).Op(OP_DeclareLocal).U16(S);
        as.Op(OP_PushIntZero).Op(OP_StoreLocal).U8(1).Op(OP_PushIntZero).Op(OP_StoreLocal0);
        as.Bind(top);
        as.Op(OP_PushLocal1).Op(OP_PushInt32).I32(LOOP_COUNT).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(done);
        as.Op(OP_PushLocal0).Op(OP_PushLocal1).Op(OP_PushIntU8).U8(2).Op(OP_Multiply).Op(OP_PushIntU8).U8(7);
        as.Op(OP_Modulo).Op(OP_Add).Op(OP_StoreLocal0);
        as.Op(OP_SelectLocal).U8(1).Op(OP_Increment).Op(OP_Store).Op(OP_JumpBack).Back16(top);
        as.Bind(done);
        as.Op(OP_PushLocal0).Op(OP_ReturnValue);
    }
    // fib(n)
    {
        const Label recurse = as.NewLabel();
        as.Bind(w.fib);
        as.Params({N}).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(2).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(recurse);
        as.Op(OP_PushLocal0).Op(OP_ReturnValue);
        as.Bind(recurse);
        as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(1).Op(OP_Subtract).Op(OP_CallScript).CodePos(w.fib);
        as.Op(OP_PushArgMark).Op(OP_PushLocal0).Op(OP_PushIntU8).U8(2).Op(OP_Subtract).Op(OP_CallScript).CodePos(w.fib);
        as.Op(OP_Add).Op(OP_ReturnValue);
    }
    // array(): a = []; i = 0; while (i < n) { a[i] = i; i++; } s = 0; i = 0;
    //          while (i < n) { s = s + a[i]; i++; } return s;
    {
        const Label fill = as.NewLabel();
        const Label filled = as.NewLabel();
        const Label sum = as.NewLabel();
        const Label summed = as.NewLabel();
        as.Bind(w.array);
        as.Params({}).Op(OP_DeclareLocal).U16(A).Op(OP_DeclareLocal).U16(I).Op(OP_DeclareLocal).U16(S);
        as.Op(OP_PushNewArray).Op(OP_StoreLocal).U8(2).Op(OP_PushIntZero).Op(OP_StoreLocal).U8(1);
        as.Bind(fill);
        as.Op(OP_PushLocal1).Op(OP_PushInt32).I32(ARRAY_COUNT).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(filled);
        as.Op(OP_PushLocal1).Op(OP_PushLocal1).Op(OP_SelectLocalElement).U8(2).Op(OP_Store);
        as.Op(OP_SelectLocal).U8(1).Op(OP_Increment).Op(OP_Store).Op(OP_JumpBack).Back16(fill);
        as.Bind(filled);
        as.Op(OP_PushIntZero).Op(OP_StoreLocal0).Op(OP_PushIntZero).Op(OP_StoreLocal).U8(1);
        as.Bind(sum);
        as.Op(OP_PushLocal1).Op(OP_PushInt32).I32(ARRAY_COUNT).Op(OP_Less).Op(OP_JumpIfFalse).Forward16(summed);
        as.Op(OP_PushLocal0).Op(OP_PushLocal1).Op(OP_IndexLocal).U8(2).Op(OP_Add).Op(OP_StoreLocal0);
        as.Op(OP_SelectLocal).U8(1).Op(OP_Increment).Op(OP_Store).Op(OP_JumpBack).Back16(sum);
        as.Bind(summed);
        as.Op(OP_PushLocal0).Op(OP_ReturnValue);
    }
    // waiter(): for (;;) { level waittill("go"); level.count = level.count + 1; }
    {
        const Label top = as.NewLabel();
        as.Bind(w.waiter);
        as.Params({});
        as.Bind(top);
        as.Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_WaitNotify).Op(OP_DropToFrameMark);
        as.Op(OP_PushLevelField).U16(countField).Op(OP_PushIntU8).U8(1).Op(OP_Add);
        as.Op(OP_StoreLevelField).U16(countField).Op(OP_JumpBack).Back16(top);
    }
    // notifier(): level notify("go");
    {
        as.Bind(w.notifier);
        as.Params({}).Op(OP_PushNotifyMark).Op(OP_PushString).U16(go).Op(OP_PushLevel).Op(OP_Notify);
        as.Op(OP_EndFunction);
    }
    return w;
}

// Calls a function on the level object calls times; returns the last int
// result.
int CallLevel(ScriptAssembler &as, Label function, int calls, const int *arg)
{
    int result = 0;
    for (int k = 0; k < calls; k++)
    {
        if (arg)
            Scr_PushInt(*arg, INSTANCE);
        Scr_CallLevelFunction(INSTANCE, as.Offset(function), arg ? 1 : 0);
        if (Scr_ArgType(0, INSTANCE) == VAR_INT)
            result = Scr_ArgInt(0, INSTANCE);
        Scr_ClearArgs(INSTANCE);
    }
    return result;
}

// One sample of the named workload from the Lua side (one lua5.4 process,
// asked for one sample per request): Lua's CPU seconds and result.
bool LuaPeer_Sample(BenchPeer *peer, const char *work, double *seconds, long long *result)
{
    return BenchPeer_Request(peer, work) && std::fscanf(peer->replies, "%lf %lld", seconds, result) == 2;
}

struct Workload
{
    const char *name;  // the Lua program's name of it
    const char *label;
    long long (*run)();  // one sample of our side; returns its result
    std::vector<double> ours, lua;
    long long ourResult = 0, luaResult = 0;
    bool differ = false;
};

ScriptAssembler *g_as;
Workloads g_w;
ScriptString g_countField;

long long LevelCount()
{
    const ScriptValue value = Scr_ReadField(INSTANCE, scr_instance[INSTANCE].levelObject, g_countField);
    return value.type == VAR_INT ? value.u.intValue : 0;
}

long long CountSample() { return CallLevel(*g_as, g_w.count, 1, nullptr); }

long long FibSample()
{
    const int n = FIB_N;
    return CallLevel(*g_as, g_w.fib, FIB_CALLS, &n);
}

long long ArraySample() { return CallLevel(*g_as, g_w.array, ARRAY_CALLS, nullptr); }

long long ThreadSample()
{
    const long long before = LevelCount();
    for (int k = 0; k < THREAD_ROUNDS; k++)
    {
        CallLevel(*g_as, g_w.notifier, 1, nullptr);
        Scr_RunFrame(INSTANCE);
    }
    return LevelCount() - before;
}

void OurSample(Workload &work)
{
    const double start = Bench_CpuSeconds();
    const long long result = work.run();
    work.ours.push_back(Bench_CpuSeconds() - start);
    if (!work.ours.empty() && work.ours.size() > 1 && result != work.ourResult)
        work.differ = true;
    work.ourResult = result;
}

bool PeerSample(BenchPeer *peer, Workload &work)
{
    double seconds = 0;
    long long result = 0;
    if (!LuaPeer_Sample(peer, work.name, &seconds, &result))
        return false;
    work.lua.push_back(seconds);
    work.luaResult = result;
    return true;
}
// With names on the command line (count, fib, array, threads) only those
// workloads run, for profiling one at a time.
bool Chosen(int argc, char **argv, const char *name)
{
    if (argc < 2)
        return true;
    for (int k = 1; k < argc; k++)
        if (!std::strcmp(argv[k], name))
            return true;
    return false;
}
}  // namespace

int main(int argc, char **argv)
{
    Bench_StayOnThisCpu();  // the peer, forked below, inherits the processor
    Scr_StringListInit(INSTANCE);
    Scr_InitVariablePools(INSTANCE);
    Scr_InitInstanceVM(INSTANCE);
    Scr_CreateLevelObjects(INSTANCE);
    const ScriptString go = Scr_InternString("go", 0, INSTANCE);
    g_countField = Scr_InternString("count", 0, INSTANCE);
    ScriptAssembler as;
    g_w = Assemble(as, static_cast<uint16_t>(go), static_cast<uint16_t>(g_countField));
    g_as = &as;
    const uint8_t *code = as.Finish();
    Scr_SetProgramCode(INSTANCE, reinterpret_cast<const char *>(code),
                       reinterpret_cast<const char *>(code + as.Size()));

    // The waiting threads live through the whole run (as the peer's
    // coroutines do); each sample wakes them all THREAD_ROUNDS times.
    ScriptValue zero{{0}, VAR_INT};
    Scr_StoreField(INSTANCE, Scr_FieldForWrite(INSTANCE, scr_instance[INSTANCE].levelObject, g_countField), &zero);
    for (int k = 0; k < THREAD_COUNT; k++)
        Scr_ReleaseThreadHandle(Scr_StartLevelThread(INSTANCE, as.Offset(g_w.waiter), 0), INSTANCE);

    const std::string script = "/tmp/ironmarch_bench_vm_" + std::to_string(getpid()) + ".lua";
    if (FILE *f = std::fopen(script.c_str(), "w"))
    {
        std::fputs(LUA_PROGRAM, f);
        std::fclose(f);
    }
    BenchPeer peer;
    const bool started =
        BenchPeer_Start(&peer, {"lua5.4", script, std::to_string(LOOP_COUNT), std::to_string(FIB_N),
                                std::to_string(FIB_CALLS), std::to_string(ARRAY_COUNT), std::to_string(ARRAY_CALLS),
                                std::to_string(THREAD_COUNT), std::to_string(THREAD_ROUNDS)});

    Workload workloads[] = {
        {"count", "counting loop", CountSample, {}, {}},
        {"fib", "recursive fib", FibSample, {}, {}},
        {"array", "array fill and sum", ArraySample, {}, {}},
        {"threads", "threads wait/notify", ThreadSample, {}, {}},
    };
    bool peerRan = started;
    // Sample by sample, the two sides in turn (the one that starts changes
    // every sample, so that neither always runs on caches the other warmed).
    for (int sample = 0; sample < SAMPLES && peerRan; sample++)
    {
        for (Workload &work : workloads)
        {
            if (!Chosen(argc, argv, work.name))
                continue;
            if (sample % 2 == 0)
                OurSample(work);
            peerRan = peerRan && PeerSample(&peer, work);
            if (sample % 2 == 1)
                OurSample(work);
        }
    }
    BenchPeer_Stop(&peer);
    std::remove(script.c_str());
    if (!peerRan)
    {
        std::printf("lua5.4 did not run (apt-get install lua5.4)\n");
        return 1;
    }

    std::printf("script interpreter against Lua 5.4: CPU time per sample, median of %d samples taken in turn\n",
                SAMPLES);
    std::printf("  counting loop: %d iterations of s = s + i * 2 %% 7; fib: fib(%d) %d times;\n", LOOP_COUNT, FIB_N,
                FIB_CALLS);
    std::printf("  array: fill and sum %d elements, %d times; threads: %d threads waiting on level \"go\",\n",
                ARRAY_COUNT, ARRAY_CALLS, THREAD_COUNT);
    std::printf("  notified and resumed %d times (each adds 1 to level.count)\n", THREAD_ROUNDS);
    for (const Workload &work : workloads)
    {
        if (!Chosen(argc, argv, work.name))
            continue;
        const double ours = Bench_Median(work.ours) * 1e3;
        const double lua = Bench_Median(work.lua) * 1e3;
        const bool shortSample = ours < MIN_SAMPLE_SECONDS * 1e3 || lua < MIN_SAMPLE_SECONDS * 1e3;
        std::printf("%-22s script %9.2f ms   lua %9.2f ms   ratio %.2f%s%s\n", work.label, ours, lua, ours / lua,
                    work.ourResult == work.luaResult && !work.differ ? "" : "   (results differ!)",
                    shortSample ? "   (sample under 50 ms)" : "");
    }
    return 0;
}
