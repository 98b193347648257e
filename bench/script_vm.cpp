// The script interpreter against the Lua 5.4 interpreter on the same three
// workloads, in one run: a counting loop with arithmetic, recursive calls
// (fib), and filling an array and summing it.  Our side runs assembled byte
// code; Lua runs the same programs as a program of its own (the Debian
// package: apt-get install lua5.4).  Each figure is the median of several
// rounds; the ratio is our time divided by Lua's (below 1 is faster).
#include "bench/bench_util.h"
#include "script/scr_opcodes.h"
#include "script/script.h"
#include "tests/support/script_assembler.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int ROUNDS = 7;
constexpr int LOOP_COUNT = 1000000;
constexpr int FIB_N = 24;
constexpr int ARRAY_COUNT = 50000;

using Label = ScriptAssembler::Label;
using Clock = std::chrono::steady_clock;

const char *const LUA_PROGRAM = R"lua(
local rounds, loopCount, fibN, arrayCount = ...
rounds, loopCount, fibN, arrayCount = tonumber(rounds), tonumber(loopCount), tonumber(fibN), tonumber(arrayCount)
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
local function median(f, arg)
  local times = {}
  local result
  for r = 1, rounds do
    local t = os.clock()
    result = f(arg)
    times[r] = os.clock() - t
  end
  table.sort(times)
  return times[(rounds // 2) + 1] * 1e3, result
end
local a, ra = median(count)
local b, rb = median(fib, fibN)
local c, rc = median(array)
print(string.format("%.3f %d %.3f %d %.3f %d", a, ra, b, rb, c, rc))
)lua";

struct Workloads
{
    Label count;
    Label fib;
    Label array;
};

Workloads Assemble(ScriptAssembler &as)
{
    constexpr uint16_t I = 1, S = 2, A = 3, N = 4;
    Workloads w{as.NewLabel(), as.NewLabel(), as.NewLabel()};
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
    return w;
}

// Runs a function on the level object; returns milliseconds and its result.
double RunOnce(ScriptAssembler &as, Label function, int arg, bool withArg, int *result)
{
    const Clock::time_point start = Clock::now();
    if (withArg)
        Scr_PushInt(arg, INSTANCE);
    Scr_CallLevelFunction(INSTANCE, as.Offset(function), withArg ? 1 : 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    *result = Scr_ArgInt(0, INSTANCE);
    Scr_ClearArgs(INSTANCE);
    return ms;
}

void Report(const char *label, double ours, int ourResult, double lua, int luaResult)
{
    std::printf("%-22s script %9.2f ms   lua %9.2f ms   ratio %.2f%s\n", label, ours, lua, ours / lua,
                ourResult == luaResult ? "" : "   (results differ!)");
}
}  // namespace

int main()
{
    Scr_StringListInit(INSTANCE);
    Scr_InitVariablePools(INSTANCE);
    Scr_InitInstanceVM(INSTANCE);
    Scr_CreateLevelObjects(INSTANCE);
    ScriptAssembler as;
    const Workloads w = Assemble(as);
    const uint8_t *code = as.Finish();
    Scr_SetProgramCode(INSTANCE, reinterpret_cast<const char *>(code),
                       reinterpret_cast<const char *>(code + as.Size()));

    std::vector<double> count, fib, array;
    int countResult = 0, fibResult = 0, arrayResult = 0;
    for (int round = 0; round < ROUNDS; round++)
    {
        count.push_back(RunOnce(as, w.count, 0, false, &countResult));
        fib.push_back(RunOnce(as, w.fib, FIB_N, true, &fibResult));
        array.push_back(RunOnce(as, w.array, 0, false, &arrayResult));
    }

    const std::string script = "/tmp/ironmarch_bench_vm.lua";
    if (FILE *f = std::fopen(script.c_str(), "w"))
    {
        std::fputs(LUA_PROGRAM, f);
        std::fclose(f);
    }
    const std::string command = "lua5.4 " + script + " " + std::to_string(ROUNDS) + " " + std::to_string(LOOP_COUNT) +
                                " " + std::to_string(FIB_N) + " " + std::to_string(ARRAY_COUNT);
    double luaCount = 0, luaFib = 0, luaArray = 0;
    int luaCountResult = 0, luaFibResult = 0, luaArrayResult = 0;
    FILE *lua = popen(command.c_str(), "r");
    if (!lua || std::fscanf(lua, "%lf %d %lf %d %lf %d", &luaCount, &luaCountResult, &luaFib, &luaFibResult, &luaArray,
                            &luaArrayResult) != 6)
    {
        std::printf("lua5.4 did not run (apt-get install lua5.4)\n");
        if (lua)
            pclose(lua);
        return 1;
    }
    pclose(lua);
    std::remove(script.c_str());

    std::printf("script interpreter against Lua 5.4 (median of %d rounds)\n", ROUNDS);
    Report("counting loop", Bench_Median(count), countResult, luaCount, luaCountResult);
    Report("recursive fib", Bench_Median(fib), fibResult, luaFib, luaFibResult);
    Report("array fill and sum", Bench_Median(array), arrayResult, luaArray, luaArrayResult);
    return 0;
}
