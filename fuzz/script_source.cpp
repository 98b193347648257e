// Script source as a mod brings it (".gsc" files): every token the lexer
// scans, the parser's tree of the whole file, and the file compiled and
// linked in a load pass opened as the game opens one.  Compile errors are
// only recorded here (as the developer tools do), so that one input may hold
// several; an error found at link time ends the load with a script error.
#include "fuzz/fuzz.h"
#include "fuzz/script_instance.h"
#include "script/script.h"
#include "universal/com_memory.h"
#include "universal/com_startup.h"
#include "universal/dvar.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int INSTANCE = FUZZ_SCRIPT_INSTANCE;

std::string fuzz_mod;
PrecacheEntry fuzz_precache[MAX_PRECACHE_ENTRIES];

// Script files are read through the file system: loose files of a mod
// folder, as a mod brings them.
void Prepare()
{
    if (fuzz_mod.empty())
        fuzz_mod = Fuzz_StartModFileSystem("fuzzscript").mod;
}

// Compiles the source as the file "fuzz" in a load pass of its own, ends the
// pass as a level start does and unloads the scripts again.
void CompileInLoadPass(const std::string &text)
{
    Fuzz_WriteFile(fuzz_mod + "/fuzz.gsc", text.data(), text.size());
    ScriptInstanceRecord &record = scr_instance[INSTANCE];
    record.reportFlag = 1;
    scr_compile[INSTANCE] = CompileState{};
    scr_opcodeMarks[INSTANCE] = ScriptOpcodeWriterMarks{};
    Fuzz_RunTrapped([] { Scr_BeginLoadScripts(INSTANCE, 1); });
    record.recordOnly = 1;
    record.checksum = 0;
    std::memset(fuzz_precache, 0, sizeof(fuzz_precache));
    Fuzz_RunTrapped([] { Scr_LoadAndCompileFile(INSTANCE, "fuzz", fuzz_precache, 0); });
    Fuzz_RunTrapped([] {
        if (scr_instance[INSTANCE].loadPassActive || scr_compileShared[INSTANCE].compiledFiles)
            Scr_EndScriptLoadPass(INSTANCE);
        Scr_EndAnimTreeLoadPass(INSTANCE);
    });
    Fuzz_RunTrapped([] { Scr_UnloadAllScripts(INSTANCE); });
    Scr_ShutdownAllocNode(INSTANCE);
    Scr_LexerEnd();
    record.recordOnly = 0;
    record.developerScript = 0;
    Scr_ClearErrorState(INSTANCE);
}

void Run(const uint8_t *data, size_t size)
{
    Prepare();
    // Source ends at its first NUL, as a loaded text file does.
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    FuzzScript_ResetNowAndThen();
    scr_instance[INSTANCE].recordOnly = 1;
    scr_vm[INSTANCE].callDepth = 1;
    Fuzz_RunTrapped([&] {
        Scr_LexerBegin(INSTANCE, 0, '+', text.c_str());
        Scr_ScanToken();  // the mode character
        for (int guard = 0; guard < 1 << 20 && Scr_ScanToken() != TOK_END; guard++)
        {}
        Scr_LexerEnd();
    });
    Scr_LexerEnd();
    Fuzz_RunTrapped([&] {
        Scr_ClearErrorState(INSTANCE);
        Scr_InitAllocNode(INSTANCE);
        void *root = nullptr;
        Scr_BuildParseTree(INSTANCE, text.c_str(), &root, 0);
    });
    Scr_ShutdownAllocNode(INSTANCE);
    Scr_LexerEnd();
    Scr_ClearErrorState(INSTANCE);
    scr_vm[INSTANCE].callDepth = 0;
    CompileInLoadPass(text);
    scr_instance[INSTANCE].recordOnly = 0;
    scr_vm[INSTANCE].callDepth = 0;
}

std::vector<std::string> Seeds()
{
    return {
        "#using_animtree(\"multiplayer\");\n\nmain()\n{\n"
        "    level.count = 0;\n    thread watch(1, \"two\", (1, 2, 3));\n}\n",
        "watch(a, b, c)\n{\n    self endon(\"death\");\n    for (i = 0; i < 10; i++)\n    {\n"
        "        if (isDefined(a) && !b || c[0] >= 2.5)\n            wait 0.05;\n        else\n"
        "            continue;\n    }\n    while (true)\n    {\n        self waittill(\"spawned\", who);\n"
        "        who notify(\"hello\");\n        break;\n    }\n}\n",
        "f()\n{\n    switch (level.mode)\n    {\n    case \"dm\":\n    case 2:\n        x = ::g;\n"
        "        [[x]](1);\n        break;\n    default:\n        return &\"MENU_STRING\";\n    }\n"
        "    a = []; a[a.size] = %anim_name; b = #animtree; c = -1 | 2 & ~3 ^ 4 << 1 >> 2 % 5;\n"
        "    /# developer_only(); #/\n    /* block */ // line\n    foreach_fake = 0x1F + 1e3 + .5;\n}\n",
        "#include maps\\mp\\_utility;\nh() { return 1; }\n",
        "g() { waittillframeend; level waittillmatch(\"anim\", \"end\"); self childthread h(); "
        "level.x += 1; level.y -= 2; level.z *= 3; level.w /= 4; level.v++; level.u--; }\n",
    };
}
}  // namespace

FUZZ_TARGET(script_source, Run, Seeds);
