// Compile speed of the script front end and compiler (MB of source per
// second) on a generated script of about 1 MB, against Lua 5.4 compiling an
// equivalent generated program with load() in the same run (the Debian
// package: apt-get install lua5.4).  Both sides turn source text into byte
// code without running it: ours lexes, parses, analyses and emits each
// function; Lua's load() lexes, parses and emits its chunk.  Each figure is
// the median of several rounds; the ratio is our time divided by Lua's
// (below 1 is faster).
#include "bench/bench_util.h"
#include "script/scr_local.h"
#include "universal/com_memory.h"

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
constexpr size_t TARGET_BYTES = 1 << 20;

using Clock = std::chrono::steady_clock;

// The same functions in both languages: arithmetic, a branch, a counted
// loop, a field store and a call.
std::string ScriptFunction(int n)
{
    const std::string k = std::to_string(n);
    return "func_" + k + "(a, b)\n{\n    x = a + b * " + k + ";\n    if (x > 10)\n        x = x - 1;\n    else\n" +
           "        x = x + 2;\n    for (i = 0; i < 4; i++)\n        x += i;\n    level.total = x;\n" +
           "    return helper(x, \"name_" + k + "\");\n}\n\n";
}

std::string LuaFunction(int n)
{
    const std::string k = std::to_string(n);
    return "function func_" + k + "(a, b)\n    local x = a + b * " + k + "\n    if x > 10 then\n        x = x - 1\n" +
           "    else\n        x = x + 2\n    end\n    for i = 0, 3 do\n        x = x + i\n    end\n" +
           "    level.total = x\n    return helper(x, \"name_" + k + "\")\nend\n\n";
}

std::string g_source;

const char *const LUA_PROGRAM = R"lua(
local path, rounds = ...
rounds = tonumber(rounds)
local f = assert(io.open(path, "rb"))
local source = f:read("a")
f:close()
local times = {}
for r = 1, rounds do
  local t = os.clock()
  local chunk = assert(load(source, "=bench"))
  times[r] = os.clock() - t
end
table.sort(times)
print(string.format("%.3f", times[(rounds // 2) + 1] * 1e3))
)lua";

// One load pass that parses and compiles the generated file as the load
// pass does once it has read a file's text; returns milliseconds.
double CompileOnce(int *programBytes)
{
    CompileSharedState &shared = scr_compileShared[INSTANCE];
    ScriptInstanceRecord &record = scr_instance[INSTANCE];
    Scr_BeginLoadScripts(INSTANCE, 1);
    static PrecacheEntry precache[MAX_PRECACHE_ENTRIES];
    const ScriptString name = Scr_CanonicalFileName(INSTANCE, "bench");
    const uint32_t compiledFile = Scr_NewChild(INSTANCE, shared.compiledFiles, name);
    const uint32_t functions =
        Scr_ChildArray(INSTANCE, Scr_GetOrCreateChildId(INSTANCE, shared.fileFunctionTables, name));
    const uint32_t references =
        Scr_ChildArray(INSTANCE, Scr_GetOrCreateChildId(INSTANCE, shared.fileReferenceTables, name));
    Scr_StringRelease(INSTANCE, name);

    const Clock::time_point start = Clock::now();
    scr_precacheCount[INSTANCE] = 0;
    Scr_InitAllocNode(INSTANCE);
    void *root = nullptr;
    Scr_BuildParseTree(INSTANCE, g_source.c_str(), &root, 0);
    if (root)
        Scr_CompileParseTree(INSTANCE, root, functions, references, compiledFile, precache, 0);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!root || record.errorMessage)
    {
        std::printf("the generated script did not compile: %s\n", record.errorMessage ? record.errorMessage : "?");
        std::exit(1);
    }
    *programBytes = shared.programSize;
    Scr_UnloadAllScripts(INSTANCE);
    return ms;
}
}  // namespace

int main()
{
    Scr_StringListInit(INSTANCE);
    Scr_InitVariablePools(INSTANCE);
    Scr_InitInstanceVM(INSTANCE);
    scr_instance[INSTANCE].recordOnly = 1;

    std::string lua;
    for (int n = 0; g_source.size() < TARGET_BYTES; n++)
    {
        g_source += ScriptFunction(n);
        lua += LuaFunction(n);
    }
    g_source += "helper(x, name)\n{\n    return x;\n}\n";
    lua += "function helper(x, name)\n    return x\nend\n";

    std::vector<double> ours;
    int programBytes = 0;
    for (int round = 0; round < ROUNDS; round++)
        ours.push_back(CompileOnce(&programBytes));

    const std::string luaSource = "/tmp/ironmarch_bench_compile_src.lua";
    const std::string luaScript = "/tmp/ironmarch_bench_compile.lua";
    if (FILE *f = std::fopen(luaSource.c_str(), "wb"))
    {
        std::fwrite(lua.data(), 1, lua.size(), f);
        std::fclose(f);
    }
    if (FILE *f = std::fopen(luaScript.c_str(), "w"))
    {
        std::fputs(LUA_PROGRAM, f);
        std::fclose(f);
    }
    const std::string command = "lua5.4 " + luaScript + " " + luaSource + " " + std::to_string(ROUNDS);
    double luaMs = 0;
    FILE *pipe = popen(command.c_str(), "r");
    const bool luaRan = pipe && std::fscanf(pipe, "%lf", &luaMs) == 1;
    if (pipe)
        pclose(pipe);
    std::remove(luaSource.c_str());
    std::remove(luaScript.c_str());
    if (!luaRan)
    {
        std::printf("lua5.4 did not run (apt-get install lua5.4)\n");
        return 1;
    }

    const double ourMs = Bench_Median(ours);
    const double mb = static_cast<double>(g_source.size()) / (1024.0 * 1024.0);
    const double luaMb = static_cast<double>(lua.size()) / (1024.0 * 1024.0);
    std::printf("script compile of a generated script (median of %d rounds)\n", ROUNDS);
    std::printf("  script: %.2f MB source -> %d bytes of byte code in %8.2f ms  = %7.2f MB/s\n", mb, programBytes,
                ourMs, mb / (ourMs / 1000.0));
    std::printf("  lua5.4 load(): %.2f MB source             in %8.2f ms  = %7.2f MB/s\n", luaMb, luaMs,
                luaMb / (luaMs / 1000.0));
    std::printf("  ratio (our time per MB / Lua's): %.2f\n", (ourMs / mb) / (luaMs / luaMb));
    return 0;
}
