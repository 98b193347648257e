// Compile speed of the script front end and compiler against Lua 5.4's
// load() on the same generated program: about 1 MB of functions with
// arithmetic, a branch, a loop of initialisation, condition and step, a field
// store and a call, written once in each language.  Both sides turn source
// text into byte code without running it: ours lexes, parses, analyses and
// emits each function; Lua's load() lexes, parses and emits its chunk.
//
// Lua runs as a program of its own (the Debian package: apt-get install
// lua5.4) on the processor this program stays on; the two sides take turns
// sample by sample, and each side reports the CPU time of its own compiles.
// A sample is as many compiles as make it last at least 50 ms (sized to
// about 100 ms).  Between compiles each side frees what the previous one
// built, outside the clock (ours unloads the pass, Lua collects its
// garbage).  The figure is the ratio
// of the medians of the time per compile of the one program (below 1 is
// faster); MB/s and a ratio per MB are printed for each side's own text.
#include "bench/bench_peer.h"
#include "bench/bench_util.h"
#include "script/scr_local.h"
#include "universal/com_memory.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int INSTANCE = 1;
constexpr int SAMPLES = 9;
// A sample is sized from one compile to twice the 50 ms it must at least
// last, so that a slower or faster moment of the machine keeps it above.
constexpr double SAMPLE_SECONDS = 0.1;
constexpr size_t TARGET_BYTES = 1 << 20;

// The same function in both languages.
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
           "    else\n        x = x + 2\n    end\n    local i = 0\n    while i < 4 do\n        x = x + i\n" +
           "        i = i + 1\n    end\n    level.total = x\n    return helper(x, \"name_" + k + "\")\nend\n\n";
}

// The peer: reads a count of compiles per line, answers with the CPU seconds
// those compiles took.
const char *const LUA_PROGRAM = R"lua(
local path = ...
local f = assert(io.open(path, "rb"))
local source = f:read("a")
f:close()
for line in io.lines() do
  local cpu = 0
  for k = 1, tonumber(line) do
    collectgarbage("collect")
    local t = os.clock()
    local chunk = assert(load(source, "=bench"))
    cpu = cpu + (os.clock() - t)
    chunk = nil
  end
  io.write(string.format("%.9f\n", cpu))
  io.flush()
end
)lua";

// CPU seconds of count compiles in the peer, or a negative value when the
// peer does not answer.
double LuaPeer_Sample(BenchPeer *peer, int count)
{
    double seconds = -1;
    if (!BenchPeer_Request(peer, std::to_string(count)) || std::fscanf(peer->replies, "%lf", &seconds) != 1)
        return -1;
    return seconds;
}

std::string g_source;
int g_programBytes;

// One load pass that parses and compiles the generated file as the load
// pass does once it has read a file's text; returns the CPU seconds of the
// parse and compile.
double CompileOnce()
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

    const double start = Bench_CpuSeconds();
    scr_precacheCount[INSTANCE] = 0;
    Scr_InitAllocNode(INSTANCE);
    void *root = nullptr;
    Scr_BuildParseTree(INSTANCE, g_source.c_str(), &root, 0);
    if (root)
        Scr_CompileParseTree(INSTANCE, root, functions, references, compiledFile, precache, 0);
    const double seconds = Bench_CpuSeconds() - start;
    if (!root || record.errorMessage)
    {
        std::printf("the generated script did not compile: %s\n", record.errorMessage ? record.errorMessage : "?");
        std::exit(1);
    }
    g_programBytes = shared.programSize;
    Scr_UnloadAllScripts(INSTANCE);
    return seconds;
}

double CompileSample(int count)
{
    double seconds = 0;
    for (int i = 0; i < count; i++)
        seconds += CompileOnce();
    return seconds;
}

int CompilesPerSample(double secondsPerCompile)
{
    return std::max(1, static_cast<int>(std::ceil(SAMPLE_SECONDS / std::max(secondsPerCompile, 1e-6))));
}
}  // namespace

int main()
{
    Bench_StayOnThisCpu();
    Scr_StringListInit(INSTANCE);
    Scr_InitVariablePools(INSTANCE);
    Scr_InitInstanceVM(INSTANCE);
    scr_instance[INSTANCE].recordOnly = 1;

    std::string lua;
    int functionCount = 0;
    for (; g_source.size() < TARGET_BYTES; functionCount++)
    {
        g_source += ScriptFunction(functionCount);
        lua += LuaFunction(functionCount);
    }
    g_source += "helper(x, name)\n{\n    return x;\n}\n";
    lua += "function helper(x, name)\n    return x\nend\n";

    const std::string luaSource = "/tmp/ironmarch_bench_compile_src_" + std::to_string(getpid()) + ".lua";
    const std::string luaScript = "/tmp/ironmarch_bench_compile_" + std::to_string(getpid()) + ".lua";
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
    std::signal(SIGPIPE, SIG_IGN);
    BenchPeer peer;
    const bool started = BenchPeer_Start(&peer, {"lua5.4", luaScript, luaSource});
    // A first compile of each side warms the caches, a second one sizes the
    // samples.
    bool luaRan = started && LuaPeer_Sample(&peer, 1) >= 0;
    CompileOnce();
    const int ourCount = CompilesPerSample(CompileOnce());
    const double luaOne = luaRan ? LuaPeer_Sample(&peer, 1) : -1;
    luaRan = luaOne >= 0;
    const int luaCount = CompilesPerSample(luaOne);
    std::vector<double> ours, theirs;
    for (int sample = 0; luaRan && sample < SAMPLES; sample++)
    {
        ours.push_back(CompileSample(ourCount) / ourCount);
        const double luaSeconds = LuaPeer_Sample(&peer, luaCount);
        luaRan = luaSeconds >= 0;
        theirs.push_back(luaSeconds / luaCount);
    }
    BenchPeer_Stop(&peer);
    std::remove(luaSource.c_str());
    std::remove(luaScript.c_str());
    if (!luaRan)
    {
        std::printf("lua5.4 did not run (apt-get install lua5.4)\n");
        return 1;
    }

    const double ourMs = Bench_Median(ours) * 1e3;
    const double luaMs = Bench_Median(theirs) * 1e3;
    const double mb = static_cast<double>(g_source.size()) / (1024.0 * 1024.0);
    const double luaMb = static_cast<double>(lua.size()) / (1024.0 * 1024.0);
    std::printf("script compile of a generated program of %d functions against Lua 5.4 load() of the same program\n",
                functionCount + 1);
    std::printf("(CPU time, samples taken in turn, median of %d samples of %d and %d compiles)\n", SAMPLES, ourCount,
                luaCount);
    std::printf("  script: %.2f MB source -> %d bytes of byte code in %8.2f ms  = %7.2f MB/s\n", mb, g_programBytes,
                ourMs, mb / (ourMs / 1000.0));
    std::printf("  lua5.4 load(): %.2f MB source             in %8.2f ms  = %7.2f MB/s\n", luaMb, luaMs,
                luaMb / (luaMs / 1000.0));
    std::printf("  ratio (our time per compile of the program / Lua's): %.2f\n", ourMs / luaMs);
    std::printf("  (per MB of each side's own text, Lua's being the longer: %.2f)\n", (ourMs / mb) / (luaMs / luaMb));
    return 0;
}
