// Script source as a mod brings it (".gsc" files): every token the lexer
// scans, the parser's tree of the whole file, and the file compiled and
// linked in a load pass opened as the game opens one.  Compile errors are
// only recorded here (as the developer tools do), so that one input may hold
// several; an error found at link time ends the load with a script error.
#include "fuzz/fuzz.h"
#include "script/scr_local.h"
#include "script/script.h"
#include "universal/com_memory.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int INSTANCE = 0;

void ResetInstance()
{
    scr_stringTable[INSTANCE].initialised = false;
    Scr_StringListInit(INSTANCE);
    scr_variables[INSTANCE].built = false;
    Scr_InitVariablePools(INSTANCE);
    std::memset(&scr_instance[INSTANCE], 0, sizeof(scr_instance[INSTANCE]));
    Scr_InitInstanceVM(INSTANCE);
    scr_vm[INSTANCE].callDepth = 1;
    scr_instance[INSTANCE].recordOnly = 1;
}

std::string fuzz_source;
PrecacheEntry fuzz_precache[MAX_PRECACHE_ENTRIES];

// Compiles the source as the file "fuzz" in a load pass of its own, then
// closes the pass (its program and objects go with it).
void CompileInLoadPass()
{
    ScriptInstanceRecord &record = scr_instance[INSTANCE];
    CompileSharedState &shared = scr_compileShared[INSTANCE];
    record.reportFlag = 1;
    record.recordOnly = 1;
    record.loadPassActive = 1;
    Scr_InitOpcodeLookup(INSTANCE);
    shared = CompileSharedState{};
    shared.compiledFiles = Scr_NewArray(INSTANCE);
    shared.fileFunctionTables = Scr_NewArray(INSTANCE);
    shared.fileReferenceTables = Scr_NewArray(INSTANCE);
    shared.builtinFunctionCache = Scr_NewArray(INSTANCE);
    shared.builtinMethodCache = Scr_NewArray(INSTANCE);
    HunkUserArena *arena =
        Hunk_CreateUserArena(SCR_PROGRAM_ARENA_SIZE, "Scr_BeginLoadScripts", true, false, false, 0);
    Scr_SetScriptHunkUser(arena);
    record.programStart = static_cast<const char *>(Scr_AllocScriptBytes(0));
    record.programEnd = nullptr;
    record.checksum = 0;
    Scr_ClearCanonicalIds(INSTANCE);
    Scr_ClearErrorState(INSTANCE);
    scr_opcodeMarks[INSTANCE] = ScriptOpcodeWriterMarks{};
    scr_compile[INSTANCE] = CompileState{};

    Scr_StandinSetSourceReader([](const char *fileName) -> const char * {
        return !std::strcmp(fileName, "fuzz.gsc") ? fuzz_source.c_str() : nullptr;
    });
    std::memset(fuzz_precache, 0, sizeof(fuzz_precache));
    Fuzz_RunTrapped([] { Scr_LoadAndCompileFile(INSTANCE, "fuzz", fuzz_precache, 0); });
    Scr_StandinSetSourceReader(nullptr);

    for (uint32_t *object : {&shared.compiledFiles, &shared.fileFunctionTables, &shared.fileReferenceTables,
                             &shared.builtinFunctionCache, &shared.builtinMethodCache})
    {
        if (*object)
        {
            Scr_EmptyObject(INSTANCE, *object);
            Scr_DropObjectRef(INSTANCE, *object);
            *object = 0;
        }
    }
    Scr_StringListReleaseUser(INSTANCE, SL_USER_LOADPASS);
    Scr_SetScriptHunkUser(nullptr);
    Hunk_DestroyUserArena(arena);
    Scr_ShutdownOpcodeLookup(INSTANCE);
    record.programStart = nullptr;
    record.loadPassActive = 0;
    shared.programSize = 0;
    Scr_ShutdownAllocNode(INSTANCE);
    Scr_LexerEnd();
    Scr_ClearErrorState(INSTANCE);
}

void Run(const uint8_t *data, size_t size)
{
    Fuzz_InitCore();
    // Source ends at its first NUL, as a loaded text file does.
    const std::string text = std::string(reinterpret_cast<const char *>(data), size).c_str();
    // The strings an input interns stay behind it; the instance starts over
    // now and then (a start-over costs far more than a parse).
    static int runs;
    if (runs++ % 256 == 0)
    {
        ResetInstance();
        scr_vm[INSTANCE].callDepth = 0;
        Scr_CreateLevelObjects(INSTANCE);
    }
    scr_instance[INSTANCE].recordOnly = 1;
    scr_vm[INSTANCE].callDepth = 1;
    Fuzz_RunTrapped([&] {
        Scr_LexerBegin(INSTANCE, 0, '+', text.c_str());
        Scr_ScanToken();  // the mode character
        for (int guard = 0; guard < 1 << 20 && Scr_ScanToken() != TOK_END; guard++)
        {
        }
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
    fuzz_source = text;
    scr_vm[INSTANCE].callDepth = 0;
    CompileInLoadPass();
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
